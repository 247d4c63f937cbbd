// The catalogue client: its member rules as tables, and whole checks against a real HTTPS server
// on 127.0.0.1 whose certificates come from an authority made for these tests, in process and
// through the helper program the window runs.
#include <gtest/gtest.h>

#include "test_media.h"
#include "update_check.h"
#include "update_client.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>
#include <vector>

namespace steadix {

// Lets googletest print an UpdateInfo when an EXPECT_EQ on optionals fails. It shows version,
// code, address and changelog, so a mismatch in any of them is visible in the failure message.
void PrintTo(const UpdateInfo& info, std::ostream* os) {
    *os << "{version=\"" << info.version.toStdString() << "\", version_code=" << info.version_code
        << ", download_url=\"" << info.download_url.toStdString() << "\", changelog=\""
        << info.changelog.toStdString() << "\"}";
}

namespace {

using namespace Qt::StringLiterals;

// The application id handed to every check. The catalogue bodies below use the id "steadix-win",
// and the tables expect that id to match this value.
const QString OURS = QString::fromUtf16(APP_ID);

// Builds an expected result for the tables. A {} argument stands for a member that the case's body
// leaves out, or that should come out empty.
std::optional<UpdateInfo> offer(const QString& version, int code, const QString& url,
                                const QString& changelog) {
    return UpdateInfo{version, code, url, changelog};
}

// A catalogue whose only entry is ours, with the given members after its "id".
QByteArray ours(const QByteArray& members) {
    // members must not be empty: the raw text already ends with a comma after the id, so an empty
    // argument would leave invalid JSON.
    return R"({"apps":[{"id":"steadix-win",)" + members + "}]}";
}

// ---------------------------------------------------------------------------------------------
// Member rules

TEST(UpdateCatalogue, MemberRules) {
    // Read once so that expected download addresses are joined onto the same base that
    // absolute_url uses.
    const QString base = STORE_BASE();
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<UpdateInfo> expected;  // for a program at version code 1
    };
    // Worked cases: 2.5 is cut to 2, which beats code 1 and offers; 1.9 is cut to 1, which only
    // equals the current code, so nothing is offered. 1e12 and "99999999999" do not fit in an int
    // and give nothing. When two entries share our id, the first (code 1) decides and the later 5
    // is ignored. A non-object entry before ours also yields nothing. A leading byte-order mark
    // makes the body fail, and an invalid UTF-8 byte comes back as U+FFFD.
    const Case cases[] = {
        {"newer version offered",
         ours(R"("version_code":2,"version":"1.1.0","exe_url":"https://dl.example/s.exe",)"
              R"("changelog":"Faster")"),
         offer(u"1.1.0"_s, 2, u"https://dl.example/s.exe"_s, u"Faster"_s)},
        {"equal version", ours(R"("version_code":1,"version":"1.0.0")"), std::nullopt},
        {"zero version", ours(R"("version_code":0,"version":"1.0.0")"), std::nullopt},
        {"version code missing", ours(R"("version":"9.9.9")"), std::nullopt},
        {"version code null", ours(R"("version_code":null)"), std::nullopt},
        {"version code empty text", ours(R"("version_code":"")"), std::nullopt},
        {"version code as text", ours(R"("version_code":"2")"), offer({}, 2, {}, {})},
        {"version code as text with white space", ours(R"("version_code":" 3\t")"),
         offer({}, 3, {}, {})},
        {"version code as text with sign", ours(R"("version_code":"+4")"), offer({}, 4, {}, {})},
        {"fractional number is cut", ours(R"("version_code":2.5)"), offer({}, 2, {}, {})},
        {"fraction below the next code", ours(R"("version_code":1.9)"), std::nullopt},
        {"fractional text", ours(R"("version_code":"2.5")"), std::nullopt},
        {"letters as text", ours(R"("version_code":"abc")"), std::nullopt},
        {"digits then letters", ours(R"("version_code":"2a")"), std::nullopt},
        {"a sign alone", ours(R"("version_code":"-")"), std::nullopt},
        {"version code true", ours(R"("version_code":true)"), std::nullopt},
        {"version code array", ours(R"("version_code":[2])"), std::nullopt},
        {"version code too large for us", ours(R"("version_code":1e12)"), std::nullopt},
        {"version code text too large", ours(R"("version_code":"99999999999")"), std::nullopt},
        {"first matching entry wins",
         R"({"apps":[{"id":"steadix-win","version_code":1},{"id":"steadix-win","version_code":5}]})",
         std::nullopt},
        {"other applications are passed over",
         R"({"apps":[{"id":"other","version_code":9,"version":"9"},)"
         R"({"id":"steadix-win","version_code":2,"version":"1.1"}]})",
         offer(u"1.1"_s, 2, {}, {})},
        {"id compared exactly", R"({"apps":[{"id":"Steadix-Win","version_code":2}]})",
         std::nullopt},
        {"no entry for us", R"({"apps":[{"id":"other","version_code":2}]})", std::nullopt},
        {"non-object entry before ours", R"({"apps":[7,{"id":"steadix-win","version_code":2}]})",
         std::nullopt},
        {"apps missing", R"({"other":[]})", std::nullopt},
        {"apps null", R"({"apps":null})", std::nullopt},
        {"apps empty", R"({"apps":[]})", std::nullopt},
        {"apps of the wrong kind", R"({"apps":{"id":"steadix-win","version_code":2}})",
         std::nullopt},
        {"top level not an object", R"([{"id":"steadix-win","version_code":2}])", std::nullopt},
        {"not JSON", "<html>502 Bad Gateway</html>", std::nullopt},
        {"empty body", "", std::nullopt},
        {"byte-order mark before valid JSON",
         "\xEF\xBB\xBF" + ours(R"("version_code":2,"version":"1.1.0")"), std::nullopt},
        {"invalid UTF-8 replaced", ours("\"version_code\":2,\"version\":\"1.\xFF\""),
         offer(u"1.\uFFFD"_s, 2, {}, {})},
        {"relative apk address when exe empty",
         ours(R"("version_code":2,"exe_url":"","apk_url":"files/app.apk")"),
         offer({}, 2, base + u"/files/app.apk"_s, {})},
        {"rooted exe address", ours(R"("version_code":2,"exe_url":"/dl/x")"),
         offer({}, 2, base + u"/dl/x"_s, {})},
        {"exe preferred over apk",
         ours(R"("version_code":2,"exe_url":"https://a.example/s.exe","apk_url":"x.apk")"),
         offer({}, 2, u"https://a.example/s.exe"_s, {})},
        {"apk used when exe missing", ours(R"("version_code":2,"apk_url":"http://b.example/a")"),
         offer({}, 2, u"http://b.example/a"_s, {})},
        {"changelog with backslash and n", ours(R"("version_code":2,"changelog":"one\\ntwo")"),
         offer({}, 2, {}, u"one\ntwo"_s)},
        {"changelog with a JSON newline", ours(R"("version_code":2,"changelog":"one\ntwo")"),
         offer({}, 2, {}, u"one\ntwo"_s)},
        {"changelog with a backslash that is no line break",
         ours(R"("version_code":2,"changelog":"C:\\new\\\\nest")"),
         offer({}, 2, {}, u"C:\new\\\nest"_s)},
        {"empty version", ours(R"("version_code":2,"version":"")"), offer({}, 2, {}, {})},
        {"numeric version written as text", ours(R"("version_code":2,"version":2)"),
         offer(u"2"_s, 2, {}, {})},
        {"version of the wrong kind", ours(R"("version_code":2,"version":{"name":"x"})"),
         std::nullopt},
    };
    // Every case asks as a program at code 1, so only a version code above 1 can produce an offer.
    for (const Case& c : cases) {
        // Tags each failure with the case name, because a single loop runs the whole table.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_catalogue(c.body, 1, OURS), c.expected);
    }
}

// The catalogue's code must be strictly greater than the current one: 7 over 6 offers, and 7 over
// 7 does not. An id that differs from the entry's ("steadix" against "steadix-win") finds nothing
// at all.
TEST(UpdateCatalogue, CurrentVersionCodeIsTheBar) {
    const QByteArray body = ours(R"("version_code":7)");
    EXPECT_EQ(parse_catalogue(body, 6, OURS), offer({}, 7, {}, {}));
    EXPECT_EQ(parse_catalogue(body, 7, OURS), std::nullopt);
    EXPECT_EQ(parse_catalogue(body, 7, u"steadix"_s), std::nullopt);
}

TEST(UpdateCatalogue, AbsoluteUrl) {
    const QString base = STORE_BASE();
    struct Case {
        QString raw;
        QString expected;
    };
    const Case cases[] = {
        {u"https://cdn.example/s.exe"_s, u"https://cdn.example/s.exe"_s},
        {u"http://cdn.example/s.exe"_s, u"http://cdn.example/s.exe"_s},
        {u"HTTPS://cdn.example/s.exe"_s, base + u"/HTTPS://cdn.example/s.exe"_s},
        {u"ftp://cdn.example/s.exe"_s, base + u"/ftp://cdn.example/s.exe"_s},
        {u"/dl/x"_s, base + u"/dl/x"_s},
        {u"//cdn.example/x"_s, base + u"//cdn.example/x"_s},
        {u"files/app.apk"_s, base + u"/files/app.apk"_s},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.toStdString());
        EXPECT_EQ(absolute_url(c.raw), c.expected);
    }
    // The joins above rely on the base having no trailing slash. The catalogue address is that
    // base plus "/apps/apps.json".
    EXPECT_FALSE(base.endsWith(u'/'));
    EXPECT_EQ(APPS_JSON_URL(), base + u"/apps/apps.json"_s);
}

// ---------------------------------------------------------------------------------------------
// Certificates made at test start with the openssl tool, so no private key is committed and
// nothing expires in the repository.

struct Identity {
    // A certificate and its matching private key, as TestServer presents them in its TLS
    // handshake.
    QSslCertificate certificate;
    QSslKey key;
};

// ok is true only when all three identities and both authorities loaded. Tests ASSERT on it before
// touching any other member.
struct Pki {
    bool ok = false;
    QSslCertificate authority;        // what the checks are told to trust
    QSslCertificate other_authority;  // a second, unrelated self-signed authority
    Identity server;                  // 127.0.0.1, signed by authority
    Identity foreign;                 // 127.0.0.1, signed by other_authority
    Identity wrong_name;              // another name (Qt also matches the CN), by authority
};

#ifndef Q_OS_WIN
const char OPENSSL_CONFIG[] = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[authority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[wrong_name]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:steadix-test.invalid
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
)";

// Runs the openssl tool in dir and waits up to 60 s. Standard error is merged into the output so
// the failure report shows the tool's own messages. A time-out, crash or non-zero exit each add a
// gtest failure and return false without aborting the test.
bool openssl(const QString& dir, const QStringList& args) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(u"openssl"_s, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "openssl " << args.join(u' ').toStdString() << ":\n"
                      << p.readAll().toStdString();
        return false;
    }
    return true;
}
#endif

// Yields an empty array for a file that cannot be opened. The certificate or key built from it is
// then null, which make_pki checks.
QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Produces the test PKI. On Windows it reads prepared files from a named folder; elsewhere it
// generates them into a temporary folder. All files are read into memory before that folder is
// removed on return.
Pki make_pki() {
    Pki pki;
#ifdef Q_OS_WIN
    // Windows has no openssl program: scripts/windows/make-test-pki makes the same files first.
    const QDir tmp(qEnvironmentVariable("STEADIX_TEST_PKI_DIR"));
    // Without the variable there are no files to read, so ok stays false and every test that needs
    // the PKI fails its ASSERT.
    if (qEnvironmentVariableIsEmpty("STEADIX_TEST_PKI_DIR")) {
        ADD_FAILURE() << "STEADIX_TEST_PKI_DIR names no folder of test certificates";
        return pki;
    }
#else
    // The folder, keys included, is deleted when make_pki returns, which is why everything is
    // loaded into memory first.
    QTemporaryDir tmp;
    if (!tmp.isValid()) {
        ADD_FAILURE() << "no temporary folder";
        return pki;
    }
    const QString d = tmp.path();
    {
        // Scoped so the QFile closes, flushing the configuration to disk, before the first openssl
        // call reads it.
        QFile cfg(tmp.filePath(u"openssl.cnf"_s));
        if (!cfg.open(QIODevice::WriteOnly) || cfg.write(OPENSSL_CONFIG) < 0) {
            ADD_FAILURE() << "cannot write the openssl configuration";
            return pki;
        }
    }
    // A fresh P-256 key for each certificate, unencrypted through -nodes so that QSslKey can read
    // it without a passphrase. It is read back as QSsl::Ec.
    const QStringList new_key = {u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s,
                                 u"ec_paramgen_curve:prime256v1"_s, u"-nodes"_s};
    // A self-signed authority made by req -x509 with the authority extensions, valid for three
    // days, written as name.key and name.crt.
    auto authority = [&](const QString& name, const QString& cn) {
        return openssl(
            d, QStringList{u"req"_s, u"-x509"_s, u"-config"_s, u"openssl.cnf"_s, u"-extensions"_s,
                           u"authority"_s}
                   << new_key
                   << QStringList{u"-keyout"_s, name + u".key"_s, u"-out"_s, name + u".crt"_s,
                                  u"-days"_s, u"3"_s, u"-subj"_s, u"/CN="_s + cn});
    };
    // Two steps: a signing request with its own new key, then x509 -req signs it with ca's key,
    // the given serial and the named extension section. The serials 101 to 103 keep each
    // certificate distinct.
    auto leaf = [&](const QString& name, const QString& cn, const QString& ca,
                    const QString& section, const QString& serial) {
        return openssl(d, QStringList{u"req"_s, u"-new"_s, u"-config"_s, u"openssl.cnf"_s}
                              << new_key
                              << QStringList{u"-keyout"_s, name + u".key"_s, u"-out"_s,
                                             name + u".csr"_s, u"-subj"_s, u"/CN="_s + cn}) &&
               openssl(d, {u"x509"_s, u"-req"_s, u"-in"_s, name + u".csr"_s, u"-CA"_s,
                           ca + u".crt"_s, u"-CAkey"_s, ca + u".key"_s, u"-set_serial"_s, serial,
                           u"-days"_s, u"3"_s, u"-extfile"_s, u"openssl.cnf"_s, u"-extensions"_s,
                           section, u"-out"_s, name + u".crt"_s});
    };
    // Short-circuits at the first failure, which leaves ok false.
    if (!authority(u"ca"_s, u"Steadix Test Authority"_s) ||
        !authority(u"other"_s, u"Unrelated Test Authority"_s) ||
        !leaf(u"server"_s, u"127.0.0.1"_s, u"ca"_s, u"server"_s, u"101"_s) ||
        !leaf(u"foreign"_s, u"127.0.0.1"_s, u"other"_s, u"server"_s, u"102"_s) ||
        !leaf(u"wrong_name"_s, u"steadix-test.invalid"_s, u"ca"_s, u"wrong_name"_s, u"103"_s)) {
        return pki;
    }
#endif
    // tmp is a QDir on Windows and a QTemporaryDir elsewhere; both offer the filePath used here.
    auto identity = [&](const QString& name) {
        return Identity{QSslCertificate(read_all(tmp.filePath(name + u".crt"_s)), QSsl::Pem),
                        QSslKey(read_all(tmp.filePath(name + u".key"_s)), QSsl::Ec, QSsl::Pem)};
    };
    pki.authority = QSslCertificate(read_all(tmp.filePath(u"ca.crt"_s)), QSsl::Pem);
    pki.other_authority = QSslCertificate(read_all(tmp.filePath(u"other.crt"_s)), QSsl::Pem);
    pki.server = identity(u"server"_s);
    pki.foreign = identity(u"foreign"_s);
    pki.wrong_name = identity(u"wrong_name"_s);
    // A null certificate or key means the file was missing or could not be parsed.
    for (const Identity* i : {&pki.server, &pki.foreign, &pki.wrong_name}) {
        if (i->certificate.isNull() || i->key.isNull()) {
            ADD_FAILURE() << "cannot read a generated certificate or key";
            return pki;
        }
    }
    pki.ok = !pki.authority.isNull() && !pki.other_authority.isNull();
    return pki;
}

// A function-local static, built on first call at most once per process; every later call shares
// the same certificates.
const Pki& pki() {
    static const Pki made = make_pki();
    return made;
}

// ---------------------------------------------------------------------------------------------
// A small HTTP/1.1 server on 127.0.0.1, TLS or plain, run by the test's main thread.

struct Answer {
    // How a connection is treated once its request head has arrived.
    enum class Mode {
        Respond,  // send bytes, then close
        Silent,   // read the request and never answer
        Drip,     // send bytes, then one more byte now and then, forever
    };
    Mode mode = Mode::Respond;
    // Written as they stand: the whole response for Respond, and the first part for Drip.
    QByteArray bytes;
};

// One record per request head the server parsed, kept so tests can inspect what the client sent.
struct SeenRequest {
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
};

// Builds a whole response with the fixed reason "Canned" whatever the status. Content-Length is
// taken from the body size and the connection is closed. Each extra header must end in "\r\n"
// because the blank line follows at once, e.g. http(302, {}, "Location: /hops/0\r\n").
QByteArray http(int status, const QByteArray& body, const QByteArray& extra_headers = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) +
           " Canned\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extra_headers + "\r\n" +
           body;
}

// A loopback server on a port the system picks. For each connection it collects bytes up to the
// end of the head, parses it, records it, asks the handler and answers as told. It lives on the
// test's main thread and serves only while that thread runs an event loop, which on_thread
// provides.
class TestServer {
  public:
    using Handler = std::function<Answer(const SeenRequest&)>;

    // With no identity the server speaks plain TCP.
    TestServer(const std::optional<Identity>& identity, Handler handler)
        : handler_(std::move(handler)), scheme_(identity ? u"https"_s : u"http"_s) {
        // QSslServer hands over connections that have finished the TLS handshake, so accept()
        // reads decrypted bytes in both modes.
        if (identity) {
            auto ssl = std::make_unique<QSslServer>();
            // Starts from the default configuration so that only the certificate, key and verify
            // mode differ from it.
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setLocalCertificate(identity->certificate);
            tls.setPrivateKey(identity->key);
            tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // no client certificates
            ssl->setSslConfiguration(tls);
            server_ = std::move(ssl);
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        // The context object is the server, so the connection ends when the server is destroyed.
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(),
                         [this] { accept(); });
        // Port 0 lets the system choose a free port, which url() reads back. If binding fails,
        // listening() is false and tests ASSERT on it.
        listening_ = server_->listen(QHostAddress::LocalHost, 0);
    }

    bool listening() const { return listening_; }
    QString url(const QString& path) const {
        return scheme_ + u"://127.0.0.1:"_s + QString::number(server_->serverPort()) + path;
    }
    // Holds one entry per parsed head, in arrival order, including requests that were answered
    // Silent or Drip.
    const QList<SeenRequest>& requests() const { return requests_; }

  private:
    // Drains every pending connection. Each socket deletes itself on disconnect. The buffer is
    // shared because the lambda's copies must keep adding to the same bytes across readyRead
    // calls, long after accept returns.
    void accept() {
        while (server_->hasPendingConnections()) {
            QTcpSocket* socket = server_->nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto buffer = std::make_shared<QByteArray>();
            auto on_data = [this, socket, buffer] {
                buffer->append(socket->readAll());
                // Only the head matters and any body is ignored. A head split over several reads
                // waits here until the blank line arrives.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) {
                    return;
                }
                // Removes every readyRead slot so later bytes on this connection cannot trigger a
                // second answer; each connection serves one request.
                QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                answer(socket, parse(buffer->left(end)));
            };
            QObject::connect(socket, &QTcpSocket::readyRead, socket, on_data);
            // Bytes already buffered before the connect would raise no new readyRead, so they are
            // handled at once.
            if (socket->bytesAvailable() > 0) {
                on_data();
            }
        }
    }

    // Splits on '\n' and trims, which drops the '\r' endings. The request line splits on spaces
    // into method and target. Lines with no colon, or one in front, are skipped. Names are
    // lower-cased, and for a repeated name the last value wins.
    static SeenRequest parse(const QByteArray& head) {
        SeenRequest seen;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
        seen.method = request_line.value(0);
        seen.target = request_line.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                seen.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                    lines[i].mid(colon + 1).trimmed());
            }
        }
        return seen;
    }

    // Recorded before the handler runs, so requests() also lists the Silent and Drip ones.
    void answer(QTcpSocket* socket, const SeenRequest& seen) {
        requests_.append(seen);
        const Answer a = handler_(seen);
        switch (a.mode) {
            case Answer::Mode::Respond:
                socket->write(a.bytes);
                socket->disconnectFromHost();  // after what is still to be written
                break;
            // The socket stays open with nothing sent until the client gives up, which is what the
            // time-out cases measure.
            case Answer::Mode::Silent:
                break;
            case Answer::Mode::Drip: {
                socket->write(a.bytes);
                // Parented to the socket so the timer dies with it after the client disconnects. A
                // byte every 50 ms keeps data arriving, so no wait for idle time can end the
                // exchange.
                auto* drip = new QTimer(socket);
                QObject::connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
                drip->start(50);
                break;
            }
        }
    }

    Handler handler_;
    QString scheme_;
    std::unique_ptr<QTcpServer> server_;
    bool listening_ = false;
    QList<SeenRequest> requests_;
};

// Shorthand for a Respond answer built by http().
Answer respond(int status, const QByteArray& body, const QByteArray& extra_headers = {}) {
    return {Answer::Mode::Respond, http(status, body, extra_headers)};
}

// Drops the query, e.g. "/3?t=1700" gives "/3". The check adds a ?t= stamp to each catalogue
// request.
QByteArray path_of(const SeenRequest& seen) {
    const qsizetype q = seen.target.indexOf('?');
    return q < 0 ? seen.target : seen.target.left(q);
}

// Serves row i of a table of cases at "/i": its status and body.
template <typename Case, std::size_t N>
TestServer::Handler by_case_index(const Case (&cases)[N]) {
    // Holds the table by reference, so the table must outlive the server. "/3" selects case 3. A
    // path that is not a number gives 0 from toLongLong, so it serves case 0; numbers out of range
    // get a 500.
    return [&cases](const SeenRequest& seen) {
        const qsizetype i = path_of(seen).mid(1).toLongLong();
        return i >= 0 && i < static_cast<qsizetype>(N) ? respond(cases[i].status, cases[i].body)
                                                       : respond(500, "no such case");
    };
}

// Runs the check the way the program does, on a plain std::thread, while this thread's event
// loop serves the test's servers.
std::optional<UpdateInfo> on_thread(const std::function<std::optional<UpdateInfo>()>& check) {
    // The worker writes result, and it is read only after join, so the two threads never touch it
    // together.
    std::optional<UpdateInfo> result;
    QEventLoop loop;
    std::thread worker([&] {
        result = check();
        // Queued to the loop's thread, so the quit is delivered once exec runs, even if the worker
        // finishes before exec starts.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    return result;
}

// The current code defaults to 1, as in the member-rule tables.
std::optional<UpdateInfo> check_on_thread(const UpdateCheckOptions& options, int current = 1) {
    return on_thread([&] { return check_update(current, OURS, options); });
}

// Everything but the address and the added authority keeps its default.
UpdateCheckOptions trusting_test_authority(const QString& url) {
    UpdateCheckOptions options;
    options.catalogue_url = url;
    options.extra_authorities = {pki().authority};
    return options;
}

// Pairs a relative exe address with an escaped backslash-n changelog, so one offer checks both URL
// joining and line-break translation; the_offer is what it should parse to.
const QByteArray OFFER_BODY =
    ours(R"("version_code":2,"version":"1.1.0","exe_url":"/dl/Steadix.exe","changelog":"A\\nB")");

std::optional<UpdateInfo> the_offer() {
    return offer(u"1.1.0"_s, 2, STORE_BASE() + u"/dl/Steadix.exe"_s, u"A\nB"_s);
}

// ---------------------------------------------------------------------------------------------
// Whole checks

// Wine's Schannel, built on GnuTLS, fails TLS on loopback (with this server "Decryption has
// failed"; against Python's OpenSSL server the answer cannot be read), so a catalogue served over
// TLS is checked on Windows itself. STEADIX_WINE_ALL=1 runs them under Wine anyway.
bool wine_cannot_serve_tls() {
    // True only under Wine, and only while STEADIX_WINE_ALL is unset or empty.
    return steadix::test::under_wine() && qEnvironmentVariableIsEmpty("STEADIX_WINE_ALL");
}
// Expands to a bare if statement. It is placed first in a test body so GTEST_SKIP returns before
// any server starts.
#define SKIP_WHERE_WINE_CANNOT_SERVE_TLS()                                                 \
    if (wine_cannot_serve_tls()) {                                                         \
        GTEST_SKIP() << "Wine's Schannel (GnuTLS) fails TLS on loopback; runs on Windows"; \
    }

// Checks the catalogue rules end to end over HTTPS, plus status and size. Case 13 ("not found")
// sends a valid offer with status 404 and gets nothing, while status 203 is accepted.
TEST(UpdateCheck, CatalogueServedOverTls) {
    SKIP_WHERE_WINE_CANNOT_SERVE_TLS();
    ASSERT_TRUE(pki().ok);
    const QString base = STORE_BASE();
    // A body far larger than any catalogue, otherwise valid and offering an update.
    const QByteArray oversized =
        ours(R"("version_code":2,"version":")" + QByteArray(4 * 1024 * 1024, 'x') + R"(")");
    const QByteArray large_but_fine =
        ours(R"("version_code":2,"version":")" + QByteArray(512 * 1024, 'x') + R"(")");
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        std::optional<UpdateInfo> expected;
    };
    const Case cases[] = {
        {"update offered", 200, OFFER_BODY, the_offer()},
        {"other 2xx status", 203, OFFER_BODY, the_offer()},
        {"equal version", 200, ours(R"("version_code":1)"), std::nullopt},
        {"zero version", 200, ours(R"("version_code":0)"), std::nullopt},
        {"version code as text", 200, ours(R"("version_code":"2")"), offer({}, 2, {}, {})},
        {"fractional number", 200, ours(R"("version_code":2.5)"), offer({}, 2, {}, {})},
        {"fractional text", 200, ours(R"("version_code":"2.5")"), std::nullopt},
        {"relative download", 200, ours(R"("version_code":2,"exe_url":"","apk_url":"files/a.apk")"),
         offer({}, 2, base + u"/files/a.apk"_s, {})},
        {"absolute download", 200, ours(R"("version_code":2,"exe_url":"https://x.example/s.exe")"),
         offer({}, 2, u"https://x.example/s.exe"_s, {})},
        {"changelog with backslash and n", 200, ours(R"("version_code":2,"changelog":"a\\nb")"),
         offer({}, 2, {}, u"a\nb"_s)},
        {"changelog with a JSON newline", 200, ours(R"("version_code":2,"changelog":"a\nb")"),
         offer({}, 2, {}, u"a\nb"_s)},
        {"empty version", 200, ours(R"("version_code":2,"version":"")"), offer({}, 2, {}, {})},
        {"byte-order mark", 200, "\xEF\xBB\xBF" + OFFER_BODY, std::nullopt},
        {"not found", 404, OFFER_BODY, std::nullopt},
        {"server error", 500, OFFER_BODY, std::nullopt},
        {"not JSON", 200, "<html><body>maintenance</body></html>", std::nullopt},
        {"empty body", 200, "", std::nullopt},
        {"large catalogue", 200, large_but_fine, offer(QString(512 * 1024, u'x'), 2, {}, {})},
        {"oversized body", 200, oversized, std::nullopt},
    };
    const qsizetype count = std::size(cases);
    // One server serves the whole table; check i asks for path "/i".
    TestServer server(pki().server, by_case_index(cases));
    ASSERT_TRUE(server.listening());
    for (qsizetype i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(check_on_thread(trusting_test_authority(server.url(u"/"_s + QString::number(i)))),
                  cases[i].expected);
    }
}

TEST(UpdateCheck, RequestCarriesAgentAndTimeStamp) {
    SKIP_WHERE_WINE_CANNOT_SERVE_TLS();
    ASSERT_TRUE(pki().ok);
    TestServer server(pki().server, [](const SeenRequest&) { return respond(200, OFFER_BODY); });
    ASSERT_TRUE(server.listening());
    // before and after bracket the check, and the ?t= stamp must fall between them.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    EXPECT_EQ(check_on_thread(trusting_test_authority(server.url(u"/apps/apps.json"_s))),
              the_offer());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    ASSERT_EQ(server.requests().size(), 1);
    const SeenRequest& seen = server.requests().front();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.headers.value("user-agent"), "Steadix-Windows");
    const QByteArray prefix = "/apps/apps.json?t=";
    ASSERT_TRUE(seen.target.startsWith(prefix)) << seen.target.toStdString();
    const QByteArray stamp = seen.target.mid(prefix.size());
    bool is_number = false;
    const qint64 ms = stamp.toLongLong(&is_number);
    ASSERT_TRUE(is_number) << stamp.toStdString();
    EXPECT_EQ(stamp, QByteArray::number(ms));  // whole milliseconds, nothing after them
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
}

// /hops/N causes N redirects before the catalogue. 10 succeed and 11 give nothing, so exactly ten
// redirects are followed.
TEST(UpdateCheck, RedirectsFollowedUpToTen) {
    SKIP_WHERE_WINE_CANNOT_SERVE_TLS();
    ASSERT_TRUE(pki().ok);
    // /hops/N answers with a redirect to /hops/N-1; /hops/0 is the catalogue.
    TestServer server(pki().server, [](const SeenRequest& seen) {
        // "/hops/" is six bytes; the query is stripped first, so "/hops/3?t=…" reads as 3.
        const qsizetype left = path_of(seen).mid(QByteArrayView("/hops/").size()).toLongLong();
        return left > 0
                   ? respond(302, {}, "Location: /hops/" + QByteArray::number(left - 1) + "\r\n")
                   : respond(200, OFFER_BODY);
    });
    ASSERT_TRUE(server.listening());
    struct Case {
        int hops;
        std::optional<UpdateInfo> expected;
    };
    for (const Case& c : {Case{1, the_offer()}, Case{10, the_offer()}, Case{11, std::nullopt}}) {
        SCOPED_TRACE(c.hops);
        EXPECT_EQ(check_on_thread(
                      trusting_test_authority(server.url(u"/hops/"_s + QString::number(c.hops)))),
                  c.expected);
    }
}

TEST(UpdateCheck, RedirectFromHttpsToHttpNotFollowed) {
    SKIP_WHERE_WINE_CANNOT_SERVE_TLS();
    ASSERT_TRUE(pki().ok);
    // Declared before secure so that target, which secure's handler captures by reference,
    // outlives it.
    TestServer plain(std::nullopt, [](const SeenRequest&) { return respond(200, OFFER_BODY); });
    ASSERT_TRUE(plain.listening());
    const QByteArray target = plain.url(u"/apps/apps.json"_s).toUtf8();
    TestServer secure(pki().server, [&](const SeenRequest&) {
        return respond(301, {}, "Location: " + target + "\r\n");
    });
    ASSERT_TRUE(secure.listening());

    // The HTTPS server answers 301 to the plain address. The check yields nothing, the plain
    // server is never asked, and the secure one saw a single request.
    EXPECT_EQ(check_on_thread(trusting_test_authority(secure.url(u"/apps/apps.json"_s))),
              std::nullopt);
    EXPECT_EQ(secure.requests().size(), 1);
    EXPECT_TRUE(plain.requests().isEmpty());
}

// Each case varies the presented certificate or the trusted authorities; only the pairing of the
// test authority with the right name succeeds.
TEST(UpdateCheck, ServerCertificateIsVerified) {
    SKIP_WHERE_WINE_CANNOT_SERVE_TLS();
    ASSERT_TRUE(pki().ok);
    struct Case {
        const char* name;
        // A reference is sound here because pki() returns a static that lives for the whole
        // process.
        const Identity& identity;
        QList<QSslCertificate> trusted;
        std::optional<UpdateInfo> expected;
    };
    const Case cases[] = {
        {"signed by the trusted authority", pki().server, {pki().authority}, the_offer()},
        {"signed by another authority", pki().foreign, {pki().authority}, std::nullopt},
        {"trusting only the other authority", pki().server, {pki().other_authority}, std::nullopt},
        {"issued for another name", pki().wrong_name, {pki().authority}, std::nullopt},
        // Trust given to one check must not linger for the next.
        {"no extra authority", pki().server, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server per case, since each case presents its own identity.
        TestServer server(c.identity, [](const SeenRequest&) { return respond(200, OFFER_BODY); });
        ASSERT_TRUE(server.listening());
        UpdateCheckOptions options;
        options.catalogue_url = server.url(u"/apps/apps.json"_s);
        options.extra_authorities = c.trusted;
        EXPECT_EQ(check_on_thread(options), c.expected);
    }
    EXPECT_FALSE(
        QSslConfiguration::defaultConfiguration().caCertificates().contains(pki().authority));
}

TEST(UpdateCheck, UnreachableOrStalledServers) {
    SKIP_WHERE_WINE_CANNOT_SERVE_TLS();
    ASSERT_TRUE(pki().ok);
    // A port that was just free: nothing listens there any more.
    QString closed_url;
    {
        // Destroying the probe closes its listener, so a connection to the port it had should be
        // refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed_url =
            u"https://127.0.0.1:"_s + QString::number(probe.serverPort()) + u"/apps.json"_s;
    }
    // Accepts the connection and never says a word, so the TLS handshake never ends.
    TestServer mute(std::nullopt, [](const SeenRequest&) {
        return Answer{Answer::Mode::Silent, {}};
    });
    // Completes the handshake, reads the request and never answers it.
    TestServer silent(pki().server, [](const SeenRequest&) {
        return Answer{Answer::Mode::Silent, {}};
    });
    // Sends the headers, then one byte of body now and then, never finishing.
    TestServer drip(pki().server, [](const SeenRequest&) {
        return Answer{Answer::Mode::Drip,
                      "HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\n"
                      R"({"apps":[)"};
    });
    ASSERT_TRUE(mute.listening() && silent.listening() && drip.listening());
    QString mute_url = mute.url(u"/apps.json"_s);
    // Swaps the scheme so the client attempts TLS against the plain listener.
    mute_url.replace(u"http://"_s, u"https://"_s);

    struct Case {
        const char* name;
        QString url;
        int timeout_ms;
        int overall_timeout_ms;
    };
    // The 500 ms step time-out must end the first three cases. Drip keeps each step alive, so it
    // gets 60 s per step and 1.5 s overall, and only the overall cap can stop it.
    const Case cases[] = {
        {"closed port", closed_url, 500, 60000},
        {"handshake never answered", mute_url, 500, 60000},
        {"request never answered", silent.url(u"/apps.json"_s), 500, 60000},
        // Only the cap on the whole exchange can end this one.
        {"body dripping forever", drip.url(u"/apps.json"_s), 60000, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateCheckOptions options = trusting_test_authority(c.url);
        options.timeout_ms = c.timeout_ms;
        options.overall_timeout_ms = c.overall_timeout_ms;
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(check_on_thread(options), std::nullopt);
        // Loose on purpose: only a missing time-out takes anywhere near this long.
        const int bound_ms = std::min(c.timeout_ms, c.overall_timeout_ms) + 10000;
        EXPECT_LT(elapsed.elapsed(), bound_ms) << "the time-out did not end the wait";
    }
    // Exactly one request each: the checks got past the handshake and did not ask twice.
    EXPECT_EQ(silent.requests().size(), 1);
    EXPECT_EQ(drip.requests().size(), 1);
}

// ---------------------------------------------------------------------------------------------
// Through the helper program, as the window checks

const QString HELPER = QStringLiteral(STEADIX_UPDATE_HELPER);

// The test authority as a PEM file, the way the helper program is told whom else to trust.
struct AuthorityFile {
    // dir is declared before path, so the folder exists when the constructor writes into it. A
    // failed write clears path, which tests ASSERT against. The file goes with dir.
    QTemporaryDir dir;
    QString path;
    explicit AuthorityFile(const QSslCertificate& authority) {
        path = dir.filePath(u"authority.pem"_s);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(authority.toPem()) < 0) {
            path.clear();
        }
    }
};

// Asks through the helper program, always as a program at code 1, on a worker thread like the
// in-process checks.
std::optional<UpdateInfo> helper_on_thread(const QString& helper,
                                           const UpdateHelperOptions& options) {
    return on_thread([&] { return check_update_in_helper(helper, 1, OURS, options); });
}

TEST(UpdateHelper, AnswersAsTheCheckInProcess) {
    SKIP_WHERE_WINE_CANNOT_SERVE_TLS();
    ASSERT_TRUE(pki().ok);
    const AuthorityFile trusted(pki().authority);
    ASSERT_FALSE(trusted.path.isEmpty());
    // Non-ASCII text and both kinds of line break must come through byte for byte.
    const QByteArray worded = ours(
        "\"version_code\":3,\"version\":\"1.2\",\"exe_url\":\"/dl/s.exe\","
        "\"changelog\":\"Perbaikan \xE2\x80\xA2 lebih cepat\\\\nBaris \xC2\xB7 dua\\r\\ntiga\"");
    const QByteArray oversized =
        ours(R"("version_code":2,"version":")" + QByteArray(4 * 1024 * 1024, 'x') + R"(")");
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool trust;
        std::optional<UpdateInfo> expected;
    };
    const Case cases[] = {
        {"update offered", 200, OFFER_BODY, true, the_offer()},
        {"texts byte for byte", 200, worded, true,
         offer(u"1.2"_s, 3, STORE_BASE() + u"/dl/s.exe"_s,
               u"Perbaikan \u2022 lebih cepat\nBaris \u00B7 dua\r\ntiga"_s)},
        {"no newer version", 200, ours(R"("version_code":1)"), true, std::nullopt},
        {"not found", 404, OFFER_BODY, true, std::nullopt},
        {"oversized body", 200, oversized, true, std::nullopt},
        {"authority not trusted", 200, OFFER_BODY, false, std::nullopt},
    };
    const qsizetype count = std::size(cases);
    TestServer server(pki().server, by_case_index(cases));
    ASSERT_TRUE(server.listening());
    for (qsizetype i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        UpdateHelperOptions options;
        options.catalogue_url = server.url(u"/"_s + QString::number(i));
        // An empty authority file means the test authority is not trusted, so that case gets
        // nothing.
        options.authority_file = cases[i].trust ? trusted.path : QString();
        EXPECT_EQ(helper_on_thread(HELPER, options), cases[i].expected);
    }
    // The helper asks as the program does.
    ASSERT_FALSE(server.requests().isEmpty());
    // Checks only the first request's agent.
    EXPECT_EQ(server.requests().constFirst().headers.value("user-agent"), "Steadix-Windows");
}

// No Wine skip: every case expects no update, which a failed TLS handshake would also give.
TEST(UpdateHelper, FailuresYieldNoUpdateAndEndTheHelper) {
    ASSERT_TRUE(pki().ok);
    const AuthorityFile trusted(pki().authority);
    ASSERT_FALSE(trusted.path.isEmpty());
    // Reads the request and never answers: only the window's own time limit ends the wait.
    TestServer silent(pki().server, [](const SeenRequest&) {
        return Answer{Answer::Mode::Silent, {}};
    });
    ASSERT_TRUE(silent.listening());
    const QTemporaryDir empty;
    struct Case {
        const char* name;
        QString helper;
        QString authority_file;
        int timeout_ms;
    };
    std::vector<Case> cases = {
        {"no helper beside the program", empty.filePath(u"steadix_update_check"_s), {}, 60000},
        {"a folder where the helper should be", empty.path(), {}, 60000},
        {"helper refuses its options", HELPER, empty.filePath(u"missing.pem"_s), 60000},
        {"helper waits longer than the window", HELPER, trusted.path, 1500},
    };
    // A program that never stops talking must be cut off at the catalogue's size, not read
    // until the time limit.
    const QString yes = QStandardPaths::findExecutable(u"yes"_s);
    if (!yes.isEmpty()) {
        cases.push_back({"endless output", yes, {}, 60000});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateHelperOptions options;
        options.catalogue_url = silent.url(u"/apps.json"_s);
        options.authority_file = c.authority_file;
        options.timeout_ms = c.timeout_ms;
        QElapsedTimer elapsed;
        elapsed.start();
        EXPECT_EQ(helper_on_thread(c.helper, options), std::nullopt);
        // Loose on purpose: only a missing time limit or cap takes anywhere near this long.
        EXPECT_LT(elapsed.elapsed(), std::min(c.timeout_ms, 12000) + 10000);
    }
}

// Run directly with no server: a --catalogue with no value, an unknown option and a --trust naming
// a missing file must each end normally with code 2 and print nothing on standard output.
TEST(UpdateHelper, RefusesOptionsItDoesNotKnow) {
    const QStringList refused[] = {
        {u"--catalogue"_s},
        {u"--unknown"_s, u"x"_s},
        {u"--trust"_s, QDir::temp().filePath(u"steadix-no-such-file.pem"_s)},
    };
    for (const QStringList& args : refused) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        QProcess helper;
        helper.start(HELPER, args);
        ASSERT_TRUE(helper.waitForFinished(30000));
        EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(helper.exitCode(), 2);
        EXPECT_TRUE(helper.readAllStandardOutput().isEmpty());
    }
}

}  // namespace
}  // namespace steadix
