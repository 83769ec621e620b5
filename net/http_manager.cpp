/*
 * Sends one request envelope to the analysis server as an HTTP POST and turns the reply into JSON.
 * HttpManager keeps only the base URL, and send_data builds a fresh libcurl handle and header list
 * for every call, so concurrent calls share only libcurl's global state. http_global_init guards
 * that state with a once flag, and send_data calls it before each transfer. Every failure is
 * printed through console_line and returned as a JSON null, so callers only need to test for null.
 */
#include "net/http_manager.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "net/console.h"
#include "net/timeouts.h"

namespace vuvudovi::net {
namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// libcurl write callback that appends each chunk to the std::string passed as WRITEDATA. Returning
// anything other than size * count would make libcurl abort the transfer.
std::size_t append_to_string(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void print_transfer_error(const std::string& reason) {
    console_line("An error occurred during the HTTP transfer: " + reason);
}

}  // namespace

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpManager::HttpManager(const std::string& ip_address, const std::string& port)
    : server_url_("http://" + trimmed(ip_address) + ":" + port) {}

Json HttpManager::send_data(const std::string& data, const std::string& token) const {
    http_global_init();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        print_transfer_error("cannot create an HTTP handle");
        return nullptr;
    }
    const std::string url = server_url_ + "/http_endpoint";
    // CURLOPT_POSTFIELDS keeps a pointer to this buffer without copying it, so body must stay
    // alive until curl_easy_perform returns.
    const std::string body = to_http_body(data);

    curl_slist* raw_headers = curl_slist_append(nullptr, "Content-Type: application/json");
    // Small bodies never need the 100-continue round trip.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    if (!token.empty()) {
        raw_headers = curl_slist_append(raw_headers, ("Authorization: Bearer " + token).c_str());
    }
    std::unique_ptr<curl_slist, ListDeleter> headers(raw_headers);

    std::string reply;
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Allows plain http only, and NOPROXY "*" makes every host bypass any proxy from the
    // environment.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    // Stops libcurl from using signals for its time-outs, which is required when several threads
    // send at once.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts::kConnectMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts::kReplyMs));
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_to_string);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);

    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        // libcurl fills error_buffer with a detailed message on failure. When the buffer is still
        // empty, the generic text for the return code is used instead.
        print_transfer_error(error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc));
        return nullptr;
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed because FOLLOWLOCATION is never set. A 3xx reply therefore falls
    // through to the non-200 branch below, which uses a different message.
    if (status >= 400) {
        print_transfer_error("status " + std::to_string(status));
        return nullptr;
    }
    if (status != 200) {
        console_line("The HTTP transfer did not succeed: status " + std::to_string(status));
        return nullptr;
    }
    try {
        // An empty or truncated reply makes parse throw. The exception is reported and turned into
        // null like any other failure.
        return Json::parse(reply);
    } catch (const Json::exception& e) {
        print_transfer_error(std::string("reply is not JSON: ") + e.what());
        return nullptr;
    }
}

}  // namespace vuvudovi::net
