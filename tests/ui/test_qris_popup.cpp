// The tip dialog: its size and placement rules, and the real dialog on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <array>
#include <memory>
#include <string>

#include "palette.h"
#include "popup_geometry.h"
#include "qris_popup.h"

using namespace steadix;

namespace {

std::string text(QSize s) {
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

const QSize WINDOW(420, 520);
const QString MISSING_TEXT = QStringLiteral("File QRIS tidak ditemukan\nassets/qris.png");
const QString FAILED_PREFIX = QStringLiteral("Gagal muat QRIS:\n");

}  // namespace

// ---- size and placement rules -------------------------------------------------------------

TEST(PopupGeometry, LimitsAreEightyEightPercentWithAFloor) {
    const std::pair<QSize, QSize> cases[] = {
        {{420, 520}, {369, 457}},
        {{100, 100}, {240, 280}},  // never below what the texts and the button need
        {{273, 319}, {240, 280}},  // 240.24 and 280.72 have integer parts 240 and 280
        {{1000, 25}, {880, 280}},
    };
    for (const auto& [window, limits] : cases) {
        EXPECT_EQ(popup_limits(window), limits) << text(window);
    }
}

TEST(PopupGeometry, ImageAndDialogSizeForALoadedImage) {
    struct Case {
        QSize image_px;
        QSize image;
        QSize dialog;
    };
    const Case cases[] = {
        {{1000, 1000}, {341, 341}, {369, 441}},  // shrunk to the space, 341 x 357
        {{300, 300}, {300, 300}, {336, 400}},    // fits: its own size, never enlarged
        {{50, 50}, {100, 140}, {136, 240}},      // stretched to the minimum sizes
        {{500, 2000}, {100, 357}, {136, 457}},   // 89 wide after scaling, raised to 100
        {{2000, 500}, {341, 140}, {369, 240}},   // 85 high after scaling, raised to 140
        {{331, 331}, {331, 331}, {367, 431}},
        {{341, 357}, {341, 357}, {369, 457}},  // exactly the space
        {{682, 714}, {341, 357}, {369, 457}},  // exactly twice the space: no pixel lost
        {{1, 1}, {100, 140}, {136, 240}},
    };
    const QSize limits = popup_limits(WINDOW);
    for (const Case& c : cases) {
        const PopupImageLayout layout = popup_image_layout(c.image_px, limits);
        EXPECT_EQ(layout.image, c.image) << text(c.image_px);
        EXPECT_EQ(layout.dialog, c.dialog) << text(c.image_px);
    }
}

TEST(PopupGeometry, MessageDialogSizesStayWithinTheLimits) {
    EXPECT_EQ(popup_missing_size(popup_limits(WINDOW)), QSize(300, 160));
    EXPECT_EQ(popup_failed_size(popup_limits(WINDOW)), QSize(300, 180));
    // A small main window's limits cap the width.
    EXPECT_EQ(popup_missing_size(QSize(240, 280)), QSize(240, 160));
    EXPECT_EQ(popup_failed_size(QSize(240, 170)), QSize(240, 170));
}

TEST(PopupGeometry, PlacementCentresThePhysicalSizeOverTheClientArea) {
    struct Case {
        QPoint origin;
        QSize client;
        QSize dialog;
        double factor;
        QPoint position;
    };
    const Case cases[] = {
        // 367 x 431 at 1.5 is 550.5 x 646.5, rounded to the even 550 x 646.
        {{1000, 500}, {630, 780}, {367, 431}, 1.5, {1040, 567}},
        {{750, 280}, {420, 520}, {369, 441}, 1.0, {775, 319}},
        {{0, 0}, {420, 520}, {300, 161}, 1.0, {60, 179}},  // odd free space rounds down
        // Larger than the area in one or both directions: starts at its left or top edge.
        {{100, 200}, {300, 200}, {369, 441}, 1.0, {100, 200}},
        {{100, 200}, {300, 600}, {369, 441}, 1.0, {100, 279}},
        {{100, 200}, {420, 520}, {369, 457}, 1.5, {100, 200}},
        // A main window partly off the screen keeps the dialog over it.
        {{-300, -100}, {420, 520}, {300, 160}, 1.0, {-240, 80}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(popup_position(c.origin, c.client, c.dialog, c.factor), c.position)
            << text(c.dialog) << " at " << c.factor;
    }
}

// ---- the dialog ---------------------------------------------------------------------------

namespace {

// A stand-in for the main window: a fixed-size top-level widget at a known place.
class QrisPopupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        master_ = std::make_unique<QWidget>();
        master_->setFixedSize(WINDOW);
        master_->move(200, 100);
        master_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(master_.get()));
    }

    void TearDown() override {
        delete popup_.data();
        master_.reset();
    }

    QString path(const QString& name) const { return dir_.filePath(name); }

    QString write_image(QSize size) {
        // Blocks of colour with a hard edge, so a shrunk copy differs from a stretched one.
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                image.setPixel(x, y,
                               ((x / 7) + (y / 5)) % 2 == 0 ? qRgb(0, 0, 0) : qRgb(250, 220, 30));
            }
        }
        const QString file = path(QStringLiteral("qris_%1.png").arg(size.width()));
        EXPECT_TRUE(image.save(file));
        return file;
    }

    QString write_bytes(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QrisPopup* open(const QString& image_path) {
        popup_ = new QrisPopup(master_.get(), image_path, WINDOW);
        popup_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popup_.data()));
        return popup_.data();
    }

    template <typename T>
    T* child(const char* name) const {
        auto* widget = popup_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QTemporaryDir dir_;
    std::unique_ptr<QWidget> master_;
    QPointer<QrisPopup> popup_;
};

QColor text_colour(QLabel* label) {
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText);
}

// A PNG header whose image is 0 pixels wide, with valid checksums, so that only the size is
// wrong.
QByteArray zero_width_png() {
    const auto crc32 = [](const QByteArray& data) {
        quint32 crc = 0xFFFFFFFFu;
        for (char ch : data) {
            crc ^= static_cast<quint8>(ch);
            for (int k = 0; k < 8; ++k) {
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
        }
        return ~crc;
    };
    const auto be32 = [](quint32 v) {
        std::array<char, 4> b{};
        qToBigEndian(v, b.data());
        return QByteArray(b.data(), 4);
    };
    QByteArray ihdr("IHDR");
    ihdr += be32(0) + be32(16);                     // width 0, height 16
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += be32(13) + ihdr + be32(crc32(ihdr));
    const QByteArray iend("IEND");
    png += be32(0) + iend + be32(crc32(iend));
    return png;
}

}  // namespace

TEST_F(QrisPopupTest, ShowsALoadedImageAtItsTargetSize) {
    struct Case {
        QSize image_px;
        QSize shown;
        QSize dialog;
    };
    const Case cases[] = {
        {{1000, 1000}, {341, 341}, {369, 441}},
        {{300, 300}, {300, 300}, {336, 400}},
        {{50, 50}, {100, 140}, {136, 240}},
        {{2000, 500}, {341, 140}, {369, 240}},
    };
    for (const Case& c : cases) {
        QrisPopup* popup = open(write_image(c.image_px));
        auto* label = child<QLabel>("qris_image");
        ASSERT_NE(label, nullptr);
        const QPixmap pixmap = label->pixmap();
        ASSERT_FALSE(pixmap.isNull()) << text(c.image_px);
        EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), c.shown) << text(c.image_px);
        EXPECT_TRUE(label->text().isEmpty());
        EXPECT_EQ(label->size(), c.shown) << text(c.image_px);
        EXPECT_EQ(popup->size(), c.dialog) << text(c.image_px);
        delete popup;
    }
}

TEST_F(QrisPopupTest, AnImageThatFitsIsShownUnchanged) {
    const QString file = write_image(QSize(300, 300));
    open(file);
    auto* label = child<QLabel>("qris_image");
    ASSERT_NE(label, nullptr);
    const QImage shown = label->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, QImage(file).convertToFormat(QImage::Format_RGB32));
}

TEST_F(QrisPopupTest, MissingFileOrFolderShowsTheNotFoundMessage) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("qris.png")));
    for (const QString& missing :
         {path(QStringLiteral("absent.png")), path(QStringLiteral("qris.png"))}) {
        QrisPopup* popup = open(missing);
        auto* label = child<QLabel>("qris_image");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), MISSING_TEXT) << missing.toStdString();
        EXPECT_TRUE(label->pixmap().isNull());
        EXPECT_EQ(text_colour(label), QColor(colour(DANGER)));
        EXPECT_EQ(popup->size(), QSize(300, 160)) << missing.toStdString();
        delete popup;
    }
}

TEST_F(QrisPopupTest, UnreadableFileShowsTheReadersError) {
    QFile real(write_image(QSize(200, 200)));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QByteArray png = real.readAll();
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"garbage", QByteArray("not an image at all, just some bytes", 36)},
        {"truncated", png.left(png.size() / 3)},
        {"zero width", zero_width_png()},
    };
    for (const auto& [name, bytes] : cases) {
        QrisPopup* popup = open(write_bytes(QStringLiteral("bad.png"), bytes));
        auto* label = child<QLabel>("qris_image");
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->text().startsWith(FAILED_PREFIX)) << name;
        // The description after the prefix is the reader's, never empty.
        EXPECT_GT(label->text().size(), FAILED_PREFIX.size()) << name;
        EXPECT_TRUE(label->pixmap().isNull()) << name;
        EXPECT_EQ(text_colour(label), QColor(colour(DANGER))) << name;
        EXPECT_EQ(popup->size(), QSize(300, 180)) << name;
        delete popup;
    }
}

TEST_F(QrisPopupTest, IsATitledFixedSizeModalDialogOfTheMainWindow) {
    QrisPopup* popup = open(write_image(QSize(300, 300)));
    EXPECT_EQ(popup->windowTitle(), QStringLiteral("Sawer"));
    EXPECT_TRUE(popup->isWindow());
    EXPECT_EQ(popup->parentWidget(), master_.get());
    EXPECT_EQ(popup->windowType(), Qt::Dialog);
    EXPECT_EQ(popup->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(popup->minimumSize(), popup->maximumSize());
    EXPECT_EQ(popup->minimumSize(), popup->size());
    EXPECT_EQ(QApplication::activeModalWidget(), popup);
}

TEST_F(QrisPopupTest, ShowsTheTextsAndTheButton) {
    open(write_image(QSize(300, 300)));
    auto* title = child<QLabel>("qris_title");
    auto* subtitle = child<QLabel>("qris_subtitle");
    auto* close_btn = child<QPushButton>("qris_close");
    ASSERT_TRUE(title && subtitle && close_btn);
    EXPECT_EQ(title->text(), QStringLiteral("Sawer Uang Kopi"));
    EXPECT_EQ(text_colour(title), QColor(colour(ACCENT)));
    EXPECT_EQ(subtitle->text(), QStringLiteral("Seikhlasnya \u2014 terima kasih"));
    EXPECT_EQ(text_colour(subtitle), QColor(colour(TEXT_DIM)));
    EXPECT_EQ(close_btn->text(), QStringLiteral("Tutup"));
    EXPECT_EQ(close_btn->size(), QSize(100, 30));
    // Stacked top to bottom, each centred across the dialog.
    auto* image = child<QLabel>("qris_image");
    EXPECT_LT(title->geometry().bottom(), subtitle->geometry().top());
    EXPECT_LT(subtitle->geometry().bottom(), image->geometry().top());
    EXPECT_LT(image->geometry().bottom(), close_btn->geometry().top());
    EXPECT_LE(close_btn->geometry().bottom(), popup_->height());
    for (QWidget* w : {static_cast<QWidget*>(title), static_cast<QWidget*>(subtitle),
                       static_cast<QWidget*>(image), static_cast<QWidget*>(close_btn)}) {
        const int centre_twice = 2 * w->geometry().left() + w->width();
        EXPECT_NEAR(centre_twice, popup_->width(), 1) << w->objectName().toStdString();
    }
}

TEST_F(QrisPopupTest, TutupAndTheWindowManagersCloseDestroyIt) {
    const QString file = write_image(QSize(300, 300));
    for (bool by_button : {true, false}) {
        QrisPopup* popup = open(file);
        bool destroyed = false;
        QObject::connect(popup, &QObject::destroyed, [&destroyed] { destroyed = true; });
        if (by_button) {
            QTest::mouseClick(child<QPushButton>("qris_close"), Qt::LeftButton);
        } else {
            popup->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(destroyed) << (by_button ? "Tutup" : "close");
        EXPECT_TRUE(popup_.isNull());
    }
}

TEST_F(QrisPopupTest, LiesCentredWithinTheMainWindow) {
    // Positions off the screen are left to the rules above: the offscreen platform nudges
    // windows back onto its screen.
    const QString file = write_image(QSize(1000, 1000));
    for (QPoint where : {QPoint(200, 100), QPoint(37, 11)}) {
        master_->move(where);
        QrisPopup* popup = open(file);
        const QRect area(master_->mapToGlobal(QPoint(0, 0)), master_->size());
        EXPECT_TRUE(area.contains(popup->geometry())) << where.x() << "," << where.y();
        // (420 - 369) / 2 and (520 - 441) / 2, rounded down.
        EXPECT_EQ(popup->geometry().topLeft() - area.topLeft(), QPoint(25, 39))
            << where.x() << "," << where.y();
        delete popup;
    }
}
