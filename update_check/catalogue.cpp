#include "catalogue.h"

#include "integer_text.h"

#include <build_settings.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringDecoder>
#include <QVariant>
#include <cmath>
#include <limits>

namespace steadix {

namespace {

// A catalogue member read as text: missing or null is empty, a number is written the way
// JSON writes it, and anything else (true, an array, an object) is not the expected shape.
std::optional<QString> text_member(const QJsonObject& entry, QLatin1StringView key) {
    const QJsonValue value = entry.value(key);
    if (value.isUndefined() || value.isNull()) {
        return QString();
    }
    if (value.isString()) {
        return value.toString();
    }
    if (value.isDouble()) {
        return value.toVariant().toString();
    }
    return std::nullopt;
}

// "version_code": an integer, or text holding one. Missing, null and empty count as 0; a
// number loses its fraction; text must be a whole integer, white space around it allowed.
// A value outside int cannot be compared with ours and counts as no integer at all.
std::optional<int> version_code_member(const QJsonObject& entry) {
    const QJsonValue value = entry.value(QLatin1StringView("version_code"));
    if (value.isUndefined() || value.isNull()) {
        return 0;
    }
    if (value.isDouble()) {
        const double whole = std::trunc(value.toDouble());
        if (!std::isfinite(whole) || whole < std::numeric_limits<int>::min() ||
            whole > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return static_cast<int>(whole);
    }
    if (value.isString()) {
        const QString text = value.toString();
        if (text.isEmpty()) {
            return 0;
        }
        // toInt alone is laxer than the catalogue's rule: only a sign and ASCII digits pass.
        if (!is_integer_text(text)) {
            return std::nullopt;
        }
        bool ok = false;
        const int parsed = text.trimmed().toInt(&ok, 10);
        if (!ok) {
            return std::nullopt;
        }
        return parsed;
    }
    return std::nullopt;
}

}  // namespace

QString STORE_BASE() {
    return QString::fromUtf16(settings::STORE_BASE);
}

QString APPS_JSON_URL() {
    return STORE_BASE() + QStringLiteral("/apps/apps.json");
}

std::optional<UpdateInfo> parse_catalogue(const QByteArray& body, int current_version_code,
                                          const QString& app_id) {
    // Invalid sequences become U+FFFD; a byte-order mark is kept, and since Qt's JSON reader
    // would skip one, a body that starts with it is refused here: it is not plain JSON.
    QStringDecoder decode(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    const QString text = decode(body);
    if (text.startsWith(QChar(0xFEFF))) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }

    // Missing, null or empty "apps" lists nothing; any other kind is not a catalogue. Either
    // way there is no update.
    const QJsonValue apps = document.object().value(QLatin1StringView("apps"));
    if (!apps.isArray()) {
        return std::nullopt;
    }

    for (const QJsonValue& item : apps.toArray()) {
        // An entry that is not an object before ours means the document is not what we read.
        if (!item.isObject()) {
            return std::nullopt;
        }
        const QJsonObject entry = item.toObject();
        const QJsonValue id = entry.value(QLatin1StringView("id"));
        if (!id.isString() || id.toString() != app_id) {
            continue;
        }

        const std::optional<int> code = version_code_member(entry);
        if (!code || *code <= current_version_code) {
            return std::nullopt;
        }
        const std::optional<QString> version = text_member(entry, QLatin1StringView("version"));
        const std::optional<QString> exe = text_member(entry, QLatin1StringView("exe_url"));
        const std::optional<QString> apk = text_member(entry, QLatin1StringView("apk_url"));
        const std::optional<QString> changelog = text_member(entry, QLatin1StringView("changelog"));
        if (!version || !exe || !apk || !changelog) {
            return std::nullopt;
        }

        UpdateInfo info;
        info.version = *version;
        info.version_code = *code;
        info.download_url = absolute_url(!exe->isEmpty() ? *exe : *apk);
        // The catalogue writes line breaks as a backslash and an n; a JSON "\n" escape is
        // already a line break.
        info.changelog = *changelog;
        info.changelog.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        return info;
    }
    return std::nullopt;
}

QString absolute_url(const QString& raw) {
    if (raw.startsWith(u"http://") || raw.startsWith(u"https://")) {
        return raw;
    }
    if (raw.startsWith(u'/')) {
        return STORE_BASE() + raw;
    }
    if (raw.isEmpty()) {
        return raw;
    }
    return STORE_BASE() + u'/' + raw;
}

}  // namespace steadix
