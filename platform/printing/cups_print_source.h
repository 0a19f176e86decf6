#pragma once
// The program's print source: a CUPS scheduler.
//
// The scheduler's address comes from the CUPS client settings (CUPS_SERVER, client.conf) unless
// a caller sets one. The CUPS client library keeps its scheduler address per thread, so every
// operation here sets this source's address on the calling thread and opens a connection of its
// own (a connect timeout of kCupsConnectTimeoutMs, replies awaited kCupsReplyTimeoutSeconds):
// the answers are the same from any thread. Without a scheduler every question is answered
// empty and every job ends not accepted, with the reason.
//
// Document jobs are drawn into a PDF in a temporary file (the job's TempFolder, else the
// system's), submitted at End as one PDF document with the job's title and its options (media,
// sides, media-source, copies); the file is deleted on every path. A job with an OutputFile is
// written there and submitted nowhere. Raw jobs stream their bytes as they are written.

#include "platform/printing/print_source.h"

namespace vgl {

constexpr int kCupsConnectTimeoutMs = 5000;
constexpr double kCupsReplyTimeoutSeconds = 60;

class TCupsPrintSource : public TPrintSource {
public:
    /// A source at the scheduler of the client settings.
    TCupsPrintSource() = default;
    /// A source at `server` ("host", "host:port" or a domain socket's path; empty: the client
    /// settings).
    explicit TCupsPrintSource(String server) : FServer(std::move(server)) {}

    const String& Server() const { return FServer; }

    std::vector<TPrintDestination> Destinations() override;
    std::optional<TPrintDestination> DefaultDestination() override;
    TPrintCapabilities Capabilities(const String& destination) override;
    std::unique_ptr<TPrintDocument> OpenDocument(const String& destination, const TPrintJobSettings& settings) override;
    std::unique_ptr<TRawPrintJob> OpenRawJob(const String& destination, const TPrintJobSettings& settings) override;

private:
    String FServer;
};

} // namespace vgl
