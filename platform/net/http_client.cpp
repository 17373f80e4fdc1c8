// One libcurl easy handle per call, driven on a multi handle of its own;
// nothing is shared between calls except libcurl's global state, set up once,
// and the list of running calls that abortAllRequests() wakes.
#include "platform/net/http_client.h"

#include <curl/curl.h>

#include <QSaveFile>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/log/log.h"

namespace platform::net {
namespace {

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using EasyPointer = std::unique_ptr<CURL, EasyDeleter>;
using ListPointer = std::unique_ptr<curl_slist, ListDeleter>;
using MultiPointer = std::unique_ptr<CURLM, MultiDeleter>;

// The calls running in the process, for abortAllRequests(). Never destroyed:
// workers may still end their calls while the process exits.
struct RunningCalls {
  std::mutex mutex;
  std::vector<CURLM*> multis;  // guarded by mutex; each woken by an abort
  std::atomic<bool> aborted{false};
};

RunningCalls& runningCalls() {
  static auto* calls = new RunningCalls;
  return *calls;
}

// The address as it may appear in a log: no query, no user information (a
// query may carry signatures or tokens).
QString loggable(const QString& url) {
  const QUrl parsed(url);
  if (!parsed.isValid()) return QStringLiteral("(bad address)");
  return parsed.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// State of one transfer, reached from libcurl's callbacks.
struct Transfer {
  const Request* request = nullptr;
  CURL* handle = nullptr;
  Response response;
  std::unique_ptr<QSaveFile> file;
  bool decided = false;  // memory or file chosen for this answer's body
  bool toFile = false;
  bool fileFailed = false;
  bool tooLarge = false;
  bool cancelled = false;
  bool bodyFailed = false;
  qint64 bodySent = 0;      // bytes handed to libcurl from the body source
  qint64 lastUploaded = -1;  // the last count told to uploadProgress

  long currentStatus() const {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  bool openFile() {
    file = std::make_unique<QSaveFile>(request->downloadPath);
    if (!file->open(QIODevice::WriteOnly)) {
      fileFailed = true;
      return false;
    }
    return true;
  }

  // Only a 2xx answer's body goes to the destination file.
  bool decide() {
    if (decided) return true;
    decided = true;
    const long status = currentStatus();
    toFile = !request->downloadPath.isEmpty() && status >= 200 && status < 300;
    return !toFile || openFile();
  }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  QByteArray line(data, qsizetype(bytes));
  // A status line opens the headers of a new answer (after a redirect, or
  // after "100 Continue"): only the last answer's headers are kept.
  if (line.startsWith("HTTP/")) {
    transfer->response.headers.clear();
    return bytes;
  }
  line = line.trimmed();
  const qsizetype colon = line.indexOf(':');
  if (colon > 0)
    transfer->response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
  return bytes;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (!transfer->decide()) return 0;
  if (transfer->toFile) {
    if (transfer->file->write(data, qint64(bytes)) != qint64(bytes)) {
      transfer->fileFailed = true;
      return 0;
    }
  } else {
    if (transfer->response.body.size() + qint64(bytes) > transfer->request->maxMemoryBytes) {
      transfer->tooLarge = true;
      return 0;
    }
    transfer->response.body.append(data, qsizetype(bytes));
  }
  transfer->response.bodyBytes += qint64(bytes);
  return bytes;
}

// Feeds the body source to libcurl. A source that ends or fails before its
// announced length aborts the transfer, so that the server never takes a
// short body for the whole one.
size_t onBodyRead(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  BodySource* source = transfer->request->bodySource;
  const qint64 remaining = source->size() - transfer->bodySent;
  if (remaining <= 0) return 0;
  const qint64 wanted = std::min<qint64>(qint64(size * count), remaining);
  const qint64 got = source->read(buffer, wanted);
  if (got <= 0 || got > wanted) {
    transfer->bodyFailed = true;
    return CURL_READFUNC_ABORT;
  }
  transfer->bodySent += got;
  return size_t(got);
}

int onProgress(void* user, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
               curl_off_t uploaded) {
  auto* transfer = static_cast<Transfer*>(user);
  const Request& request = *transfer->request;
  if ((request.cancel && request.cancel->load(std::memory_order_relaxed)) || runningCalls().aborted.load()) {
    transfer->cancelled = true;
    return 1;
  }
  if (request.uploadProgress && qint64(uploaded) != transfer->lastUploaded &&
      (uploaded > 0 || uploadTotal > 0)) {
    transfer->lastUploaded = qint64(uploaded);
    if (!request.uploadProgress(qint64(uploaded), qint64(uploadTotal))) {
      transfer->cancelled = true;
      return 1;
    }
  }
  if (request.progress && !request.progress(qint64(downloaded), qint64(downloadTotal))) {
    transfer->cancelled = true;
    return 1;
  }
  return 0;
}

// Runs the transfer to its end as curl_easy_perform() would, on a multi
// handle of its own: between its steps the transfer waits in
// curl_multi_poll(), which abortAllRequests() wakes at once (the easy
// interface would notice only at its next progress call, up to a second
// later, and not at all while it waits for a connection to be set up).
CURLcode runTransfer(CURL* handle, Transfer& transfer, char* errorBuffer) {
  RunningCalls& calls = runningCalls();
  MultiPointer multi(curl_multi_init());
  if (!multi) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK) return CURLE_FAILED_INIT;
  {
    std::lock_guard lock(calls.mutex);
    calls.multis.push_back(multi.get());
  }
  const auto multiFailed = [errorBuffer](CURLMcode code) {
    std::snprintf(errorBuffer, CURL_ERROR_SIZE, "%s", curl_multi_strerror(code));
    return code == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
  };
  CURLcode result = CURLE_OK;
  for (;;) {
    // Checked after the call is listed: an abort from now on wakes the poll.
    if (calls.aborted.load()) {
      transfer.cancelled = true;
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    int running = 0;
    CURLMcode code = curl_multi_perform(multi.get(), &running);
    if (code != CURLM_OK) {
      result = multiFailed(code);
      break;
    }
    if (running == 0) {
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi.get(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
      break;
    }
    code = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
    if (code != CURLM_OK) {
      result = multiFailed(code);
      break;
    }
  }
  {
    std::lock_guard lock(calls.mutex);
    std::erase(calls.multis, multi.get());
  }
  curl_multi_remove_handle(multi.get(), handle);
  return result;
}

QByteArray userAgent() {
  return QByteArrayLiteral("Vimmerly libcurl/") + QByteArray(curl_version_info(CURLVERSION_NOW)->version);
}

}  // namespace

QByteArray Response::mimeType() const {
  QByteArray type = contentType;
  const qsizetype semicolon = type.indexOf(';');
  if (semicolon >= 0) type.truncate(semicolon);
  return type.trimmed().toLower();
}

QByteArray Response::header(const QByteArray& name) const {
  for (const Header& h : headers)
    if (h.name.compare(name, Qt::CaseInsensitive) == 0) return h.value;
  return {};
}

void abortAllRequests() {
  RunningCalls& calls = runningCalls();
  calls.aborted.store(true);
  std::lock_guard lock(calls.mutex);
  for (CURLM* multi : calls.multis) curl_multi_wakeup(multi);
}

bool requestsAborted() { return runningCalls().aborted.load(); }

void allowRequestsAgainForTesting() { runningCalls().aborted.store(false); }

bool isWebAddress(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty()) return false;
  const QString scheme = parsed.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::optional<Response> perform(const Request& request, Error* error) {
  if (!isWebAddress(request.url)) {
    const QString text = QStringLiteral("not an http or https address: %1").arg(loggable(request.url));
    QVS_LOG(text);
    setError(error, kErrorDomain, BadAddress, text);
    return std::nullopt;
  }
  if (requestsAborted()) {
    const QString text = QStringLiteral("%1 %2: cancelled, the application is quitting")
                             .arg(QString::fromLatin1(request.method.toUpper()), loggable(request.url));
    QVS_LOG(text);
    setError(error, kErrorDomain, Cancelled, text);
    return std::nullopt;
  }
  initialiseCurl();
  EasyPointer easy(curl_easy_init());
  if (!easy) {
    setError(error, kErrorDomain, int(kCurlBase) + int(CURLE_FAILED_INIT), QStringLiteral("curl_easy_init failed"));
    return std::nullopt;
  }
  CURL* handle = easy.get();
  Transfer transfer;
  transfer.request = &request;
  transfer.handle = handle;

  const QByteArray url = QUrl(request.url).toEncoded();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(handle, CURLOPT_URL, url.constData());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // safe off the main thread
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, long(request.maxRedirects));
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, long(request.connectTimeoutSeconds));
  if (request.idleTimeoutSeconds > 0) {
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(request.idleTimeoutSeconds));
  }
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, long(request.totalTimeoutSeconds));
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl decodes
  const QByteArray agent = userAgent();
  curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.constData());

  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

  const QByteArray method = request.method.toUpper();
  if (method == "HEAD") {
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
  } else if (method == "POST") {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
  } else if (method != "GET") {
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.constData());
  }
  if (request.bodySource && (method == "POST" || method == "PUT")) {
    if (method == "PUT") curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, onBodyRead);
    curl_easy_setopt(handle, CURLOPT_READDATA, &transfer);
    if (method == "PUT")
      curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(request.bodySource->size()));
    else
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.bodySource->size()));
  } else if (method != "GET" && method != "HEAD") {
    // The body outlives the call (the request is the caller's), so no copy.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.constData());
  }

  ListPointer headerList;
  for (const Header& h : request.headers) {
    // "Name;" sends a header with an empty value; "Name:" would remove it.
    const QByteArray line = h.value.isEmpty() ? h.name + ';' : h.name + ": " + h.value;
    curl_slist* grown = curl_slist_append(headerList.get(), line.constData());
    if (!grown) break;
    (void)headerList.release();
    headerList.reset(grown);
  }
  if (request.bodySource) {
    // No "Expect: 100-continue" round trip before a streamed body: "Name:"
    // removes libcurl's own header.
    bool callerSetExpect = false;
    for (const Header& h : request.headers) callerSetExpect |= h.name.compare("Expect", Qt::CaseInsensitive) == 0;
    if (!callerSetExpect) {
      if (curl_slist* grown = curl_slist_append(headerList.get(), "Expect:")) {
        (void)headerList.release();
        headerList.reset(grown);
      }
    }
  }
  if (headerList) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.get());

  const CURLcode code = runTransfer(handle, transfer, errorBuffer);

  char* effective = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
  if (effective) transfer.response.effectiveUrl = QString::fromUtf8(effective);
  long redirects = 0;
  curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);

  if (code != CURLE_OK) {
    int ours = int(kCurlBase) + int(code);
    QString why = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(code));
    if (transfer.cancelled) {
      ours = Cancelled;
      why = QStringLiteral("cancelled");
    } else if (transfer.bodyFailed) {
      ours = BodyFailed;
      why = QStringLiteral("the body ended after %1 of %2 bytes or could not be read")
                .arg(transfer.bodySent)
                .arg(request.bodySource->size());
    } else if (transfer.fileFailed) {
      ours = FileFailed;
      why = QStringLiteral("cannot write %1: %2")
                .arg(request.downloadPath, transfer.file ? transfer.file->errorString() : QString());
    } else if (transfer.tooLarge) {
      ours = TooLarge;
      why = QStringLiteral("answer larger than %1 bytes").arg(request.maxMemoryBytes);
    } else if (code == CURLE_OPERATION_TIMEDOUT) {
      ours = TimedOut;
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL && redirects > 0) {
      ours = RefusedRedirect;
      why = QStringLiteral("redirect to a scheme other than http or https refused");
    } else if (code == CURLE_UNSUPPORTED_PROTOCOL) {
      // libcurl names the refused scheme of a Location only in its text.
      char* redirectUrl = nullptr;
      curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirectUrl);
      if (redirectUrl || why.contains(QLatin1String("redirect"), Qt::CaseInsensitive)) {
        ours = RefusedRedirect;
        why = QStringLiteral("redirect to a scheme other than http or https refused");
      }
    }
    const QString text = QStringLiteral("%1 %2: %3")
                             .arg(QString::fromLatin1(method), loggable(request.url), why);
    QVS_LOG(text);
    setError(error, kErrorDomain, ours, text);
    return std::nullopt;  // an unfinished QSaveFile is discarded with the transfer
  }

  Response response = std::move(transfer.response);
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  char* contentType = nullptr;
  curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &contentType);
  if (contentType) response.contentType = QByteArray(contentType);

  if (!transfer.decided) {
    // An answer without body: a 2xx download still gets its (empty) file.
    transfer.decided = true;
    transfer.toFile = !request.downloadPath.isEmpty() && response.isSuccess() && method != "HEAD";
    if (transfer.toFile && !transfer.openFile()) transfer.fileFailed = true;
  }
  if (transfer.toFile) {
    if (transfer.fileFailed || !transfer.file->commit()) {
      const QString text = QStringLiteral("cannot write %1: %2")
                               .arg(request.downloadPath, transfer.file->errorString());
      QVS_LOG(text);
      setError(error, kErrorDomain, FileFailed, text);
      return std::nullopt;
    }
    response.bodyInFile = true;
  }
  return response;
}

std::optional<Response> get(const QString& url, const QList<Header>& headers, Error* error) {
  Request request;
  request.url = url;
  request.headers = headers;
  return perform(request, error);
}

std::optional<Response> post(const QString& url, const QByteArray& body, const QByteArray& contentType,
                             const QList<Header>& headers, Error* error) {
  Request request;
  request.url = url;
  request.method = "POST";
  request.body = body;
  request.headers = headers;
  if (!contentType.isEmpty()) request.headers.prepend({"Content-Type", contentType});
  return perform(request, error);
}

}  // namespace platform::net
