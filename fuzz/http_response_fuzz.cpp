// Feeds arbitrary bytes to the response layer, whole and in small pieces, and checks that the
// split never changes the outcome and that a complete page is announced at most once.
#include "http/http_response_parser.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Keeps what feed's callers compare: how many pages were announced, and the status and body of the
// latest one. The empty overrides are events whose number may depend on how the bytes were split.
struct Recorder final : HttpEvents
{
    int pages = 0;
    int status = 0;
    QByteArray body;
    int errors = 0;

    void Connected() override {}
    void SendProgress(qint64, qint64) override {}
    void ReceiveProgress(qint64, qint64, const QByteArray&) override {}
    void HeadersReceived(const HttpHeaders&, int) override {}
    void PageReceived(int httpStatus, const HttpHeaders&, const QByteArray& content) override
    {
        ++pages;
        status = httpStatus;
        body = content;
    }
    void DownloadComplete(int, const HttpHeaders&, const QString&) override {}
    void Error(int, const QString&) override { ++errors; }
    void AuthenticationRequired(const HttpHeaders&) override {}
};

// Plays one connection from start to end. The piece must be at least 1, or the loop would never
// advance; the last piece is cut to the bytes left.
Recorder feed(QByteArrayView bytes, qsizetype piece, bool close)
{
    Recorder recorder;
    HttpResponseLayer layer(recorder);
    layer.connectionUp();
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        layer.bytesReceived(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    if (close)
        layer.connectionClosed();
    return recorder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the split and the ending, the rest is the response. For example 0x8f
    // (143) gives pieces of 1 byte, as 143 % 13 is 0, and a closed connection.
    const qsizetype piece = 1 + data[0] % 13;
    const bool close = data[0] & 0x80;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // A piece longer than the input delivers it in a single call.
    const Recorder whole = feed(bytes, bytes.size() + 1, close);
    const Recorder split = feed(bytes, piece, close);
    if (whole.pages > 1 || split.pages > 1 || whole.pages != split.pages ||
        whole.status != split.status || whole.body != split.body)
        std::abort();
    return 0;
}
