#include "service/host/geolabel_service.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "labels/fonts_module.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/scope_guard.h"
#include "platform/service/event_loop.h"
#include "platform/service/stop_signals.h"
#include "remoting/core/initialization.h"
#include "remoting/server/ro_rtti_server.h"
#include "remoting/server/ro_server.h"
#include "remoting/server/ro_socket_http_server.h"
#include "report/export/initialization.h"
#include "report/foundation/initialization.h"
#include "report/model/report_model_init.h"
#include "report/ui/initialization.h"
#include "script/bindings/bindings.h"
#include "script/engine/initialization.h"
#include "service/geo_label_types.h"
#include "service/host/server_data_module.h"
#include "service/host/server_form.h"
#include "service/host/service_start.h"
#include "service/host/velmora_geo_label_service.h"
#include "service/logging/global_logging.h"
#include "service/logging/visible_text.h"

namespace vgl {

namespace {

/// One line on standard error and in the log. The text may quote an argument of the command line:
/// its control characters are made visible.
void ReportLine(const String& text) {
    const String line = VisibleLogText(text);
    std::fprintf(stderr, "geolabel_service: %s\n", StringToUtf8(line).c_str());
    std::fflush(stderr);
    if (TGlobalLogging* logging = GlobalLogging())
        logging->Meldung(line);
}

String FailureText(const std::exception& e) {
    if (const auto* ours = dynamic_cast<const Exception*>(&e))
        return ours->ClassName() + u": " + ours->Message();
    return Utf8ToString(e.what());
}

/// Serves until a stop: the fonts, in window mode the server form, the server module, and the
/// loop. Everything made here is freed on the way out, the server module (close banner) after
/// the loop has ended.
int Serve(bool asService, const std::vector<String>& args) {
    TEventLoop loop(asService ? TLoopMode::Service : TLoopMode::Window);
    // Before the server listens, so that a stop signal from then on ends the loop cleanly.
    TStopSignals stopSignals([&loop] {
        if (TGlobalLogging* logging = GlobalLogging())
            logging->Meldung(u"Stop requested");
        loop.Terminate();
    });
    TDMFonts fonts(nullptr);
    // The form (its close timer) is there before the server listens, so that a CloseApplication
    // of the very first request finds it.
    std::optional<TServerForm> form;
    if (!asService)
        form.emplace(loop);
    std::unique_ptr<TServerDataModule> server;
    try {
        server = std::make_unique<TServerDataModule>(nullptr, args);
    } catch (const std::exception& e) {
        ReportLine(FailureText(e));
        return 1;
    }
    // It serves fewer connections than it should (the limit of open files): the operator learns why.
    if (const String notice = server->ROServer()->ListenerNotice(); !notice.empty())
        ReportLine(notice);
    loop.Run();
    form.reset();
    // The server answers every call received, for at most its stop time; a call still in work
    // then got 503, and its handler would hold the end of the program for as long as it runs.
    TROSocketHTTPServer& http = *server->ROServer();
    http.SetActive(false);
    if (const unsigned left = http.HandlersLeft()) {
        if (TGlobalLogging* logging = GlobalLogging())
            logging->Meldung(Format(u"%d calls still in work at the end of the stop were answered with 503; the "
                                    u"program ends without finishing them",
                                    {int(left)}));
        server->DataModuleDestroy();
        FinishLoggingForExit();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    server.reset();
    return 0;
}

} // namespace

TServiceLibraries::TServiceLibraries() {
    // Each library that started is finished again, also when a later one fails to start.
    const auto start = [this](void (*initialize)(), void (*finalize)()) {
        initialize();
        if (finalize)
            FFinalizers.push_back(finalize);
    };
    try {
        start(InitializeRemotingCore, FinalizeRemotingCore);
        start(InitializeRemotingServer, FinalizeRemotingServer);
        start(InitializeReportFoundation, FinalizeReportFoundation);
        start(InitializeScriptEngine, FinalizeScriptEngine);
        start(InitializeScriptBindings, FinalizeScriptBindings);
        start(InitializeReportModel, FinalizeReportModel);
        start(InitializeReportExport, FinalizeReportExport);
        start(InitializeReportUi, FinalizeReportUi);
        // The wire types and the service class stay registered until the server library goes.
        start(InitializeServiceTypes, nullptr);
        start(InitializeGeoLabelService, nullptr);
        SetRODLLibraryName(u"VelmoraGeoLabelServiceLib");
    } catch (...) {
        Finish();
        throw;
    }
}

TServiceLibraries::~TServiceLibraries() {
    Finish();
}

void TServiceLibraries::Finish() {
    while (!FFinalizers.empty()) {
        void (*finalize)() = FFinalizers.back();
        FFinalizers.pop_back();
        finalize();
    }
}

namespace {

/// The log folder beside the program; under systemd the one its unit asks for (LogsDirectory=,
/// the first folder of $LOGS_DIRECTORY), the one folder the service's user may write there.
TGlobalLoggingOptions LoggingOptions() {
    TGlobalLoggingOptions options;
    if (const char* folders = std::getenv("LOGS_DIRECTORY"); folders && *folders) {
        const std::string_view list(folders);
        options.LogFolder = Utf8ToString(list.substr(0, list.find(':')));
    }
    return options;
}

/// The folder the log files go to, as the logging library makes it of the options.
String LogFolder(const TGlobalLoggingOptions& options) {
    return options.LogFolder.empty() ? ProgramFolder() + u"log/" : IncludeTrailingPathDelimiter(options.LogFolder);
}

} // namespace

int RunGeoLabelService(int argc, char** argv) {
    std::vector<String> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(Utf8ToString(argv[i]));

    // Before anything starts: the usage, or an argument the program does not take, serve nothing.
    const TCommandLineCheck check = CheckCommandLine(args);
    if (check.Help) {
        std::fputs(StringToUtf8(UsageText(LogFolder(LoggingOptions()))).c_str(), stdout);
        return 0;
    }
    if (check.Unknown) {
        std::fprintf(stderr, "geolabel_service: unknown switch \"%s\" (-help lists the switches)\n",
                     StringToUtf8(VisibleLogText(*check.Unknown)).c_str());
        return 2;
    }

    InitializeLogging(LoggingOptions());
    TScopeExit logging([] { FinalizeLogging(); });
    TServiceLibraries libraries;

    try {
        const TStartComboValues values = GeoLabelStartValues(ReadServiceDependencies());
        const TStartDecision decision = StartComboService(values, args);
        if (decision == TStartDecision::Install || decision == TStartDecision::Uninstall) {
            if (!FindCmdLineSwitch(args, u"silent"))
                std::printf("%s\n", decision == TStartDecision::Install ? "Service erfolgreich installiert"
                                                                        : "Service erfolgreich deinstalliert");
            return 0;
        }
        return Serve(decision == TStartDecision::Service, args);
    } catch (const std::exception& e) {
        ReportLine(FailureText(e));
        return 1;
    }
}

} // namespace vgl
