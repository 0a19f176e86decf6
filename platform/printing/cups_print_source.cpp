/*
 * Implements a CUPS print source: it lists destinations, reads one destination's capabilities, and
 * sends jobs either as a PDF built page by page or as raw bytes. Each operation opens its own
 * TCupsConnection to the configured server; TCupsTarget adds the named destination and its
 * description on top of that. TCupsSubmission drives one job through the library's create,
 * start-document, write and finish calls, keeps the first failure, and cancels a failed job over a
 * separate connection. TCupsDocument writes pages to a PDF file and streams it through a
 * submission at Submit, while TCupsRawJob forwards the caller's bytes as they come; both end
 * through Guarded, so no exception escapes.
 */
#include "platform/printing/cups_print_source.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/graphics/canvas.h"
#include "platform/printing/pdf_page_file.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/file_utils.h"
#include "platform/rtl/streams.h"

namespace vgl {

namespace {

// At most this many media, sources or sides are taken from one answer.
constexpr int kMaxListed = 4096;

// A null pointer from the library becomes an empty string.
String FromUtf8(const char* text) {
    return text ? Utf8ToString(text) : String();
}

// A connection to the scheduler, opened on the calling thread after setting the source's address
// there (the client library keeps the address per thread and checks destinations against it).
class TCupsConnection {
public:
    // An empty server passes nullptr, so the library uses its default scheduler.
    explicit TCupsConnection(const String& server) {
        const std::string address = StringToUtf8(server);
        cupsSetServer(address.empty() ? nullptr : address.c_str());
        // The host first: reading the address also sets the port it names.
        FHost = cupsServer();
        const int port = ippPort();
        // A failed connect leaves FHttp null, which operator bool reports; the reply timeout is
        // set only on a live connection.
        FHttp =
            httpConnect2(FHost.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, kCupsConnectTimeoutMs, nullptr);
        if (FHttp)
            httpSetTimeout(FHttp, kCupsReplyTimeoutSeconds, nullptr, nullptr);
        // Used only in messages: an empty host or a local socket path (starting with '/') stands
        // alone, and any other host gets its port appended, as in "host:631".
        FAddress = FHost.empty() || FHost[0] == '/' ? FHost : FHost + ":" + std::to_string(port);
    }
    ~TCupsConnection() { Close(); }
    TCupsConnection(const TCupsConnection&) = delete;
    TCupsConnection& operator=(const TCupsConnection&) = delete;

    http_t* Http() const { return FHttp; }
    explicit operator bool() const { return FHttp != nullptr; }
    // After the first call FHttp is null, so a second call closes nothing.
    void Close() {
        if (FHttp)
            httpClose(FHttp);
        FHttp = nullptr;
    }
    /// The outcome of a job that found no scheduler.
    TPrintOutcome Unreachable() const {
        // Job id 0 with the local status marks a failure that never reached the scheduler.
        return TPrintOutcome{false, 0, kPrintStatusLocal,
                             Format(u"Cannot connect to the print scheduler at \"%s\"", {FromUtf8(FAddress.c_str())})};
    }

private:
    http_t* FHttp = nullptr;
    std::string FHost, FAddress;
};

struct TDestFree {
    // cupsGetNamedDest answers a single destination, so it is freed as a list of one.
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using TDestPtr = std::unique_ptr<cups_dest_t, TDestFree>;
struct TDestInfoFree {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using TDestInfoPtr = std::unique_ptr<cups_dinfo_t, TDestInfoFree>;

// The destination "queue" or "queue/instance"; none when the scheduler does not know it.
TDestPtr NamedDest(http_t* http, const String& name) {
    // Splits at the first '/', so "office/duplex" asks for queue "office" and instance "duplex". A
    // name with an empty queue part returns none without asking the scheduler.
    std::string queue = StringToUtf8(name), instance;
    if (const std::size_t slash = queue.find('/'); slash != std::string::npos) {
        instance = queue.substr(slash + 1);
        queue.resize(slash);
    }
    if (queue.empty())
        return nullptr;
    return TDestPtr(cupsGetNamedDest(http, queue.c_str(), instance.empty() ? nullptr : instance.c_str()));
}

// Status codes below 0x0100 are the successful ones.
bool Successful(ipp_status_t status) {
    return int(status) < 0x0100;
}

// The outcome the scheduler's last answer on this thread gives.
TPrintOutcome LastAnswer(int jobId) {
    // Reads the status the library kept for this thread's last request, so it must follow that
    // request on the same thread.
    const ipp_status_t status = cupsLastError();
    return TPrintOutcome{Successful(status), jobId, int(status), FromUtf8(cupsLastErrorString())};
}

// A destination, its description and a connection to its scheduler.
struct TCupsTarget {
    TCupsConnection Connection;
    TDestPtr Dest;
    TDestInfoPtr Info;
    TPrintOutcome Failure; // why Dest or Info is missing

    // Each step stops at the first failure and records it in Failure; operator bool is true only
    // when the connection, Dest and Info were all obtained.
    TCupsTarget(const String& server, const String& destination) : Connection(server) {
        if (!Connection) {
            Failure = Connection.Unreachable();
            return;
        }
        Dest = NamedDest(Connection.Http(), destination);
        if (!Dest) {
            // Accepted is forced false whatever the last status says, and a message naming the
            // destination is used when the library gives none.
            Failure = LastAnswer(0);
            Failure.Accepted = false;
            if (Failure.Message.empty())
                Failure.Message = Format(u"The print destination \"%s\" does not exist", {destination});
            return;
        }
        Info.reset(cupsCopyDestInfo(Connection.Http(), Dest.get()));
        if (!Info) {
            Failure = LastAnswer(0);
            Failure.Accepted = false;
        }
    }
    explicit operator bool() const { return Info != nullptr; }
};

// A missing attribute or one without a value gives an empty list. At most kMaxListed entries are
// read, and entries without string text are skipped.
std::vector<String> Strings(ipp_attribute_t* attribute) {
    std::vector<String> result;
    if (!attribute || ippGetValueTag(attribute) == IPP_TAG_NOVALUE)
        return result;
    const int count = std::min(ippGetCount(attribute), kMaxListed);
    for (int i = 0; i < count; ++i)
        if (const char* value = ippGetString(attribute, i, nullptr))
            result.push_back(FromUtf8(value));
    return result;
}

// Gives the first string value, or an empty string when there is none.
String FirstString(ipp_attribute_t* attribute) {
    std::vector<String> values = Strings(attribute);
    return values.empty() ? String() : std::move(values.front());
}

// The custom sizes of a "media" attribute: its "custom_min_..." and "custom_max_..." values;
// none without both.
std::optional<TPrintSizeRange> CustomSizes(ipp_attribute_t* media) {
    // Within each kind the last matching entry wins. A range is returned only when both kinds
    // appear and the minimum is not larger than the maximum in width or length. A lone minimum
    // gives none.
    std::optional<TPrintSizeRange> range;
    bool min = false, max = false;
    const int count = media && ippGetValueTag(media) != IPP_TAG_NOVALUE ? std::min(ippGetCount(media), kMaxListed) : 0;
    TPrintSizeRange r;
    for (int i = 0; i < count; ++i) {
        const char* name = ippGetString(media, i, nullptr);
        if (!name)
            continue;
        // 11 is the length of both prefixes.
        const bool isMin = std::strncmp(name, "custom_min_", 11) == 0;
        if (!isMin && std::strncmp(name, "custom_max_", 11) != 0)
            continue;
        // The size is parsed from the keyword itself, in hundredths of a millimetre; entries the
        // library cannot size are ignored.
        const pwg_media_t* size = pwgMediaForPWG(name);
        if (!size || size->width <= 0 || size->length <= 0)
            continue;
        if (isMin) {
            r.MinWidth = size->width;
            r.MinLength = size->length;
            min = true;
        } else {
            r.MaxWidth = size->width;
            r.MaxLength = size->length;
            max = true;
        }
    }
    if (min && max && r.MinWidth <= r.MaxWidth && r.MinLength <= r.MaxLength)
        range = r;
    return range;
}

// Copies the size and the four margins, in hundredths of a millimetre, and asks the library for a
// localized display name for the medium.
TPrintMedia ToMedia(const TCupsTarget& t, cups_size_t& size) {
    TPrintMedia media;
    media.Name = FromUtf8(size.media);
    media.DisplayName = FromUtf8(
        cupsLocalizeDestMedia(t.Connection.Http(), t.Dest.get(), t.Info.get(), CUPS_MEDIA_FLAGS_DEFAULT, &size));
    media.Width = size.width;
    media.Length = size.length;
    media.Left = size.left;
    media.Top = size.top;
    media.Right = size.right;
    media.Bottom = size.bottom;
    return media;
}

// The listed medium of `width` × `length` (hundredths of a millimetre), the one with `margins`
// (left, top, right, bottom) when several have that size; none when none has it.
std::optional<TPrintMedia> ListedMedium(const std::vector<TPrintMedia>& media, int width, int length,
                                        const std::optional<std::array<int, 4>>& margins = std::nullopt) {
    // The first entry of the right size is kept as a fallback, and an exact margin match returns
    // at once. For example, with two 21000 x 29700 entries, asking with margins {0,0,0,0} returns
    // the one with zero margins, and asking without margins returns the first.
    std::optional<TPrintMedia> found;
    for (const TPrintMedia& m : media) {
        if (m.Width != width || m.Length != length)
            continue;
        if (margins && m.Left == (*margins)[0] && m.Top == (*margins)[1] && m.Right == (*margins)[2] &&
            m.Bottom == (*margins)[3])
            return m;
        if (!found)
            found = m;
    }
    return found;
}

// The integer member `name` of an IPP collection; none when it has no such member.
std::optional<int> Member(ipp_t* collection, const char* name) {
    // Only the first value of the member is read.
    ipp_attribute_t* a = collection ? ippFindAttribute(collection, name, IPP_TAG_INTEGER) : nullptr;
    return a ? std::optional<int>(ippGetInteger(a, 0)) : std::nullopt;
}

// The size a media keyword names ("iso_a4_210x297mm", "custom_104.07x152.75mm_..."), in
// hundredths of a millimetre; none for a name without one.
std::optional<std::pair<int, int>> KeywordSize(const char* keyword) {
    if (!keyword || !*keyword)
        return std::nullopt;
    // The answer lies in a buffer of the calling thread that the next look-up overwrites.
    const pwg_media_t* size = pwgMediaForPWG(keyword);
    // Falls back to the older media names when the keyword is not in the PWG form.
    if (!size)
        size = pwgMediaForLegacy(keyword);
    if (!size || size->width <= 0 || size->length <= 0)
        return std::nullopt;
    return std::pair(size->width, size->length);
}

// The listed medium the destination prints on by default: the one its "media" option names (set
// by an administrator or the user's own defaults), else the one its "media-col-default" or
// "media-default" describes. cupsGetDestMediaDefault goes by the option alone: without it, it
// takes Letter for the default and, when Letter is not listed, answers the first listed medium,
// which is the smallest, so a label queue whose default is 104 x 152 mm answered 104 x 60 mm.
std::optional<TPrintMedia> DefaultMedium(const TCupsTarget& t, const std::vector<TPrintMedia>& media) {
    http_t* http = t.Connection.Http();
    // Matches a listed medium's name exactly first. Otherwise it takes a listed medium of the size
    // the keyword names, so a keyword can find an entry listed under another name.
    const auto byKeyword = [&](const char* keyword) -> std::optional<TPrintMedia> {
        for (const TPrintMedia& m : media)
            if (keyword && StringToUtf8(m.Name) == keyword)
                return m;
        const std::optional<std::pair<int, int>> size = KeywordSize(keyword);
        return size ? ListedMedium(media, size->first, size->second) : std::nullopt;
    };
    if (std::optional<TPrintMedia> m = byKeyword(cupsGetOption("media", t.Dest->num_options, t.Dest->options)))
        return m;
    // From the media-col default, the media-size dimensions are required. The margins help choose
    // only when all four are present, and a size that is not listed falls through to the keyword
    // default.
    if (ipp_attribute_t* col = cupsFindDestDefault(http, t.Dest.get(), t.Info.get(), "media-col");
        col && ippGetValueTag(col) == IPP_TAG_BEGIN_COLLECTION) {
        ipp_t* value = ippGetCollection(col, 0);
        ipp_attribute_t* size = value ? ippFindAttribute(value, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
        ipp_t* dimensions = size ? ippGetCollection(size, 0) : nullptr;
        const std::optional<int> width = Member(dimensions, "x-dimension"), length = Member(dimensions, "y-dimension");
        const std::optional<int> left = Member(value, "media-left-margin"), top = Member(value, "media-top-margin"),
                                 right = Member(value, "media-right-margin"),
                                 bottom = Member(value, "media-bottom-margin");
        std::optional<std::array<int, 4>> margins;
        if (left && top && right && bottom)
            margins = std::array{*left, *top, *right, *bottom};
        if (width && length)
            if (std::optional<TPrintMedia> m = ListedMedium(media, *width, *length, margins))
                return m;
    }
    // Last comes the plain keyword default; the result is none when that names no listed medium
    // either.
    ipp_attribute_t* keyword = cupsFindDestDefault(http, t.Dest.get(), t.Info.get(), "media");
    return keyword ? byKeyword(ippGetString(keyword, 0, nullptr)) : std::nullopt;
}

// The job's options for the scheduler; freed by the destructor.
class TJobOptions {
public:
    // Empty settings add no option, and copies is sent only above 1, so the scheduler's defaults
    // apply otherwise.
    explicit TJobOptions(const TPrintJobSettings& s) {
        Add("media", s.Media);
        Add("sides", s.Sides);
        Add("media-source", s.MediaSource);
        if (s.Copies > 1)
            FCount = cupsAddOption("copies", std::to_string(s.Copies).c_str(), FCount, &FOptions);
    }
    ~TJobOptions() { cupsFreeOptions(FCount, FOptions); }
    TJobOptions(const TJobOptions&) = delete;
    TJobOptions& operator=(const TJobOptions&) = delete;
    int Count() const { return FCount; }
    cups_option_t* Options() const { return FOptions; }

private:
    void Add(const char* name, const String& value) {
        if (!value.empty())
            FCount = cupsAddOption(name, StringToUtf8(value).c_str(), FCount, &FOptions);
    }
    int FCount = 0;
    cups_option_t* FOptions = nullptr;
};

// Cancels a job the scheduler holds; errors are of no further use.
void CancelJob(const String& server, const String& destination, int jobId) {
    // Job ids at or below 0 mean no job was created, so there is nothing to cancel. A fresh
    // connection is used because the job's own connection may be closed or in the middle of a
    // request.
    if (jobId <= 0)
        return;
    TCupsConnection connection(server);
    if (!connection)
        return;
    if (TDestPtr dest = NamedDest(connection.Http(), destination))
        cupsCancelDestJob(connection.Http(), dest.get(), jobId);
}

// One document submitted to a destination: created, started in `format` and then fed by the
// caller, finished by Finish. The first failure is kept; a job that failed after it was created
// is cancelled so that the scheduler keeps no half-made job.
class TCupsSubmission {
public:
    TCupsSubmission(const String& server, const String& destination, const TPrintJobSettings& settings,
                    const char* format)
        : FServer(server), FDestination(destination), FTarget(server, destination) {
        if (!FTarget) {
            FFailure = FTarget.Failure;
            return;
        }
        const TJobOptions options(settings);
        const std::string title = StringToUtf8(settings.Title);
        http_t* http = FTarget.Connection.Http();
        // cupsCreateDestJob fills FJobId; statuses from 0x0100 up count as failures.
        if (!Successful(cupsCreateDestJob(http, FTarget.Dest.get(), FTarget.Info.get(), &FJobId, title.c_str(),
                                          options.Count(), options.Options()))) {
            Fail(LastAnswer(FJobId));
            return;
        }
        // The document is sent as the job's last one (final argument 1), and HTTP_STATUS_CONTINUE
        // means the scheduler is ready for data.
        if (cupsStartDestDocument(http, FTarget.Dest.get(), FTarget.Info.get(), FJobId, title.c_str(), format, 0,
                                  nullptr, 1) != HTTP_STATUS_CONTINUE) {
            Fail(LastAnswer(FJobId));
            return;
        }
        FStarted = true;
    }
    ~TCupsSubmission() {
        // Fail also closes the connection and cancels the job on the scheduler.
        if (FStarted) // neither finished nor failed: the job is dropped
            Fail(TPrintOutcome{false, FJobId, kPrintStatusLocal, u"The print job was cancelled"});
    }
    TCupsSubmission(const TCupsSubmission&) = delete;
    TCupsSubmission& operator=(const TCupsSubmission&) = delete;

    bool Failed() const { return FFailure.has_value(); }
    int JobId() const { return FJobId; }

    void Write(const void* data, std::size_t size) {
        // Does nothing once failed or finished, so a caller can keep writing and check Failed
        // afterwards.
        if (!FStarted || size == 0)
            return;
        // Finishing the broken document reads the scheduler's answer, so LastAnswer can report the
        // reason.
        if (cupsWriteRequestData(FTarget.Connection.Http(), static_cast<const char*>(data), size) !=
            HTTP_STATUS_CONTINUE) {
            // The answer to the broken request says why.
            cupsFinishDestDocument(FTarget.Connection.Http(), FTarget.Dest.get(), FTarget.Info.get());
            TPrintOutcome outcome = LastAnswer(FJobId);
            outcome.Accepted = false;
            if (outcome.Message.empty())
                outcome.Message = u"The print scheduler broke off the job";
            Fail(std::move(outcome));
        }
    }

    TPrintOutcome Finish() {
        // The first failure is returned again instead of finishing. FStarted is cleared before
        // finishing so the destructor does not cancel a job that has ended. A job the scheduler
        // did not accept is cancelled.
        if (FFailure)
            return *FFailure;
        FStarted = false;
        // The calling thread may not be the one that started: its address must be this source's.
        const std::string address = StringToUtf8(FServer);
        cupsSetServer(address.empty() ? nullptr : address.c_str());
        cupsFinishDestDocument(FTarget.Connection.Http(), FTarget.Dest.get(), FTarget.Info.get());
        TPrintOutcome outcome = LastAnswer(FJobId);
        if (!outcome.Accepted)
            CancelJob(FServer, FDestination, FJobId);
        return outcome;
    }

    /// Drops the job: the request is broken off and the job cancelled.
    void Abandon() {
        if (FFailure)
            return;
        Fail(TPrintOutcome{false, FJobId, kPrintStatusLocal, u"The print job was cancelled"});
    }

private:
    void Fail(TPrintOutcome outcome) {
        // Every path that records a failure goes through here and clears FStarted, so neither
        // Finish nor the destructor acts again. The job's connection is closed before the job is
        // cancelled on a fresh one.
        FStarted = false;
        FFailure = std::move(outcome);
        FTarget.Connection.Close();
        CancelJob(FServer, FDestination, FJobId);
    }

    String FServer, FDestination;
    TCupsTarget FTarget;
    // 0 until cupsCreateDestJob assigns an id.
    int FJobId = 0;
    // True from a started document until it is finished or failed; while true, the destructor
    // cancels the job.
    bool FStarted = false;
    std::optional<TPrintOutcome> FFailure;
};

// Runs a submission step without letting anything escape (End never raises).
template <class F> TPrintOutcome Guarded(F&& step) noexcept {
    // A std::exception keeps its message in the outcome; anything else gets a generic text. Either
    // way the job id is 0.
    try {
        return step();
    } catch (const std::exception& e) {
        return TPrintOutcome{false, 0, kPrintStatusLocal, Utf8ToString(e.what())};
    } catch (...) {
        return TPrintOutcome{false, 0, kPrintStatusLocal, u"The print job failed"};
    }
}

class TCupsDocument : public TPrintDocument {
public:
    TCupsDocument(String server, String destination, const TPrintJobSettings& settings)
        : FServer(std::move(server)), FDestination(std::move(destination)), FSettings(settings) {
        // Without an output file, the PDF goes to a temporary file that is printed at Submit. With
        // one, the PDF itself is the result and nothing is sent to the scheduler.
        FFile = settings.OutputFile.empty() ? TPdfPageFile::Temporary(settings.TempFolder, settings.Resolution)
                                            : std::make_unique<TPdfPageFile>(settings.OutputFile, settings.Resolution);
    }
    ~TCupsDocument() override { AbortUnended(); }

protected:
    void OpenPage(TCanvas& canvas, double widthMm, double heightMm) override {
        FFile->BeginPage(canvas, widthMm, heightMm);
    }
    void ClosePage(TCanvas& canvas, int times) override { FFile->EndPage(canvas, times); }

    TPrintOutcome Submit() override {
        // FFile is reset whatever the outcome.
        const TPrintOutcome outcome = Guarded([&] { return SubmitFile(); });
        FFile.reset(); // a temporary file is deleted
        return outcome;
    }

    void Discard() override {
        // Does nothing once Submit or an earlier Discard has reset FFile. Only a named output file
        // is deleted here; a temporary one goes away when FFile is reset.
        if (!FFile)
            return;
        const String name = FFile->FileName();
        FFile.reset();
        if (!FSettings.OutputFile.empty()) // a half-written document is no document
            DeleteFile(name);
    }

    void Cancel(const TPrintOutcome& outcome) override {
        // With an output file no job exists, so nothing is cancelled; otherwise the job is
        // cancelled by id over a new connection.
        if (FSettings.OutputFile.empty())
            Guarded([&] {
                CancelJob(FServer, FDestination, outcome.JobId);
                return TPrintOutcome{};
            });
    }

private:
    TPrintOutcome SubmitFile() {
        // An error from finishing the PDF stops before any job is created. The file is then
        // streamed in 64 KiB chunks until end of file or the submission's first failure, and
        // Finish reports whichever happened.
        if (const std::optional<String> error = FFile->Finish())
            return TPrintOutcome{false, 0, kPrintStatusLocal, *error};
        if (!FSettings.OutputFile.empty())
            return TPrintOutcome{true, 0, 0, String()};
        // "e" opens the file close-on-exec, a glibc mode letter.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
            std::fopen(FileNameToNative(FFile->FileName()).c_str(), "rbe"), &std::fclose);
        if (!file)
            return TPrintOutcome{false, 0, kPrintStatusLocal,
                                 Format(u"Cannot open file \"%s\". %s",
                                        {FFile->FileName(), Utf8ToString(std::generic_category().message(errno))})};
        TCupsSubmission submission(FServer, FDestination, FSettings, CUPS_FORMAT_PDF);
        std::vector<char> buffer(64 * 1024);
        while (!submission.Failed()) {
            const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
            if (n == 0) {
                if (std::ferror(file.get())) {
                    // A read error abandons the job, so the scheduler does not print a truncated
                    // file.
                    submission.Abandon();
                    return TPrintOutcome{false, submission.JobId(), kPrintStatusLocal,
                                         Format(u"Cannot read file \"%s\"", {FFile->FileName()})};
                }
                break;
            }
            submission.Write(buffer.data(), n);
        }
        return submission.Finish();
    }

    String FServer, FDestination;
    TPrintJobSettings FSettings;
    std::unique_ptr<TPdfPageFile> FFile;
};

class TCupsRawJob : public TRawPrintJob {
public:
    // The submission starts at construction, so a failure to reach the scheduler surfaces at End
    // rather than here.
    TCupsRawJob(const String& server, const String& destination, const TPrintJobSettings& settings)
        : FServer(server), FDestination(destination),
          FSubmission(std::make_unique<TCupsSubmission>(server, destination, settings, CUPS_FORMAT_RAW)) {}
    ~TCupsRawJob() override {
        // A job that was never ended is aborted, which cancels it on the scheduler.
        if (!FOutcome)
            Abort();
    }

    void Write(std::span<const std::uint8_t> bytes) override {
        // Writing after End or Abort raises; a scheduler failure during Write does not raise here
        // and is reported by End instead.
        if (FOutcome || FAborted)
            throw EInvalidOperation(u"The print job has ended");
        FSubmission->Write(bytes.data(), bytes.size());
    }

    TPrintOutcome End() override {
        // The outcome is computed once and cached, so repeated calls to End return the same
        // answer.
        if (!FOutcome) {
            if (FAborted)
                FOutcome =
                    TPrintOutcome{false, FSubmission->JobId(), kPrintStatusLocal, u"The print job was cancelled"};
            else
                FOutcome = Guarded([&] { return FSubmission->Finish(); });
        }
        return *FOutcome;
    }

    void Abort() override {
        if (FAborted)
            return;
        FAborted = true;
        // After End, the job is cancelled by id over a new connection, which does nothing for job
        // id 0. Before End, the submission is abandoned, which breaks off the request and cancels
        // the job.
        Guarded([&] {
            if (FOutcome)
                CancelJob(FServer, FDestination, FOutcome->JobId);
            else
                FSubmission->Abandon();
            return TPrintOutcome{};
        });
    }

private:
    String FServer, FDestination;
    std::unique_ptr<TCupsSubmission> FSubmission;
    std::optional<TPrintOutcome> FOutcome;
    bool FAborted = false;
};

} // namespace

std::vector<TPrintDestination> TCupsPrintSource::Destinations() {
    std::vector<TPrintDestination> result;
    // An unreachable scheduler gives an empty list rather than an error.
    TCupsConnection connection(FServer);
    if (!connection)
        return result;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(connection.Http(), &dests);
    // At most kMaxListed destinations are listed, though all `count` are freed. An instance is
    // shown as "queue/instance", the form NamedDest splits.
    for (int i = 0; i < count && i < kMaxListed; ++i) {
        const cups_dest_t& d = dests[i];
        TPrintDestination destination;
        destination.Name = FromUtf8(d.name);
        if (d.instance)
            destination.Name += u"/" + FromUtf8(d.instance);
        destination.IsDefault = d.is_default != 0;
        destination.DeviceUri = FromUtf8(cupsGetOption("device-uri", d.num_options, d.options));
        destination.MakeAndModel = FromUtf8(cupsGetOption("printer-make-and-model", d.num_options, d.options));
        result.push_back(std::move(destination));
    }
    cupsFreeDests(count, dests);
    return result;
}

std::optional<TPrintDestination> TCupsPrintSource::DefaultDestination() {
    // Lists every destination and picks the first one flagged as default; the result is none when
    // no destination is.
    for (TPrintDestination& d : Destinations())
        if (d.IsDefault)
            return std::move(d);
    return std::nullopt;
}

TPrintCapabilities TCupsPrintSource::Capabilities(const String& destination) {
    TPrintCapabilities caps;
    // A destination that cannot be found or described gives empty capabilities.
    const TCupsTarget t(FServer, destination);
    if (!t)
        return caps;
    http_t* http = t.Connection.Http();
    const int count =
        std::min(cupsGetDestMediaCount(http, t.Dest.get(), t.Info.get(), CUPS_MEDIA_FLAGS_DEFAULT), kMaxListed);
    for (int i = 0; i < count; ++i) {
        cups_size_t size{};
        if (cupsGetDestMediaByIndex(http, t.Dest.get(), t.Info.get(), i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
            caps.Media.push_back(ToMedia(t, size));
    }
    // Must follow the media list, because DefaultMedium picks only among listed media.
    caps.DefaultMedia = DefaultMedium(t, caps.Media);
    caps.CustomSizes = CustomSizes(cupsFindDestSupported(http, t.Dest.get(), t.Info.get(), "media"));
    caps.Sources = Strings(cupsFindDestSupported(http, t.Dest.get(), t.Info.get(), "media-source"));
    caps.DefaultSource = FirstString(cupsFindDestDefault(http, t.Dest.get(), t.Info.get(), "media-source"));
    caps.Sides = Strings(cupsFindDestSupported(http, t.Dest.get(), t.Info.get(), "sides"));
    caps.DefaultSides = FirstString(cupsFindDestDefault(http, t.Dest.get(), t.Info.get(), "sides"));
    if (ipp_attribute_t* r = cupsFindDestDefault(http, t.Dest.get(), t.Info.get(), "printer-resolution");
        r && ippGetValueTag(r) == IPP_TAG_RESOLUTION) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        int x = ippGetResolution(r, 0, &y, &units);
        // Dots per centimetre become dots per inch: 118 gives lround(299.72) = 300.
        if (units == IPP_RES_PER_CM) {
            x = int(std::lround(x * 2.54));
            y = int(std::lround(y * 2.54));
        }
        // A non-positive resolution leaves DefaultResolution unset.
        if (x > 0 && y > 0)
            caps.DefaultResolution = Point(x, y);
    }
    if (ipp_attribute_t* o = cupsFindDestDefault(http, t.Dest.get(), t.Info.get(), "orientation-requested");
        o && ippGetValueTag(o) == IPP_TAG_ENUM) {
        // Any other orientation value leaves DefaultOrientation unset.
        switch (ippGetInteger(o, 0)) {
        case IPP_ORIENT_PORTRAIT:
            caps.DefaultOrientation = oriPortrait;
            break;
        case IPP_ORIENT_LANDSCAPE:
            caps.DefaultOrientation = oriLandscape;
            break;
        case IPP_ORIENT_REVERSE_LANDSCAPE:
            caps.DefaultOrientation = oriReverseLandscape;
            break;
        case IPP_ORIENT_REVERSE_PORTRAIT:
            caps.DefaultOrientation = oriReversePortrait;
            break;
        default:
            break;
        }
    }
    return caps;
}

std::unique_ptr<TPrintDocument> TCupsPrintSource::OpenDocument(const String& destination,
                                                               const TPrintJobSettings& settings) {
    // The settings are checked before any file or connection is made.
    CheckPrintJobSettings(settings);
    return std::make_unique<TCupsDocument>(FServer, destination, settings);
}

std::unique_ptr<TRawPrintJob> TCupsPrintSource::OpenRawJob(const String& destination,
                                                           const TPrintJobSettings& settings) {
    CheckPrintJobSettings(settings);
    return std::make_unique<TCupsRawJob>(FServer, destination, settings);
}

} // namespace vgl
