/*
 * Builds the service's SOAP-over-HTTP server: a SOAP message with document-style XML options, and
 * a socket HTTP server whose one dispatcher hands path "SOAP" to that message. It then takes the
 * port and trusted proxy from the command line and starts listening. On destruction it stops
 * listening before the close banner is logged.
 */
#include "service/host/server_data_module.h"

#include "platform/rtl/reflection_builder.h"
#include "remoting/server/ro_soap_message.h"
#include "remoting/server/ro_socket_http_server.h"
#include "service/host/service_start.h"
#include "service/logging/global_logging.h"

namespace vgl {

VGL_DEFINE_CLASS(TServerDataModule) {}

namespace {

void Log(const String& text) {
    if (TGlobalLogging* logging = GlobalLogging())
        logging->Meldung(text);
}

} // namespace

TServerDataModule::TServerDataModule(TComponent* owner, const std::vector<String>& args) : TComponent(owner) {
    SetName(u"ServerDataModule");
    FROMessage = new TROSOAPMessage(this);
    FROMessage->SetName(u"ROMessage");
    FROMessage->SetSerializationOptions(
        TROXMLSerializationOptions{xsoSendUntyped, xsoStrictStructureFieldOrder, xsoDocument, xsoSplitServiceWsdls});
    FROServer = new TROSocketHTTPServer(this);
    FROServer->SetName(u"ROServer");
    TROHTTPDispatcher* dispatcher = FROServer->HTTPDispatchers().Add();
    dispatcher->SetName(u"ROMessage");
    dispatcher->SetMessage(FROMessage);
    dispatcher->SetEnabled(true);
    dispatcher->SetPathInfo(u"SOAP");
    FROServer->SetSendClientAccessPolicyXml(captAllowAll);
    // DataModuleCreate overwrites this port with ReadPortSwitch, whose default is the same 8099.
    FROServer->SetPort(8099);
    // Runs last, so the dispatcher and message are in place before the server goes active. An
    // EServiceStartError from a bad switch leaves the constructor here.
    DataModuleCreate(args);
}

TServerDataModule::~TServerDataModule() {
    // Stop listening first: the listener waits for the calls in work, so the close banner is
    // the last line of the module.
    try {
        FROServer->SetActive(false);
    } catch (const Exception& e) {
        Log(u"Stopping the server failed: " + e.Message());
    }
    DataModuleDestroy();
}

void TServerDataModule::DataModuleCreate(const std::vector<String>& args) {
    Log(u"########## START VelmoraGeoLabelService " + GetExeVersionString() + u" ##########");
    // Both switch readers may throw, so a bad port or proxy stops the start before SetActive; the
    // server never listens.
    FROServer->SetPort(ReadPortSwitch(args));
    FROServer->ListenerSettings().TrustedProxy = StringToUtf8(ReadProxySwitch(args));
    FROServer->SetActive(true);
}

void TServerDataModule::DataModuleDestroy() {
    Log(u"########## CLOSE VelmoraGeoLabelService " + GetExeVersionString() + u" ##########");
}

} // namespace vgl
