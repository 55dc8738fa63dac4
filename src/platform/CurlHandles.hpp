#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>

namespace kestrix::curl {

// Owners of libcurl's handles, for the clients that link libcurl.
struct EasyCloser {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct URLCloser {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextCloser {
    void operator()(char* text) const { curl_free(text); }
};

using EasyHandle = std::unique_ptr<CURL, EasyCloser>;
using HeaderList = std::unique_ptr<curl_slist, ListCloser>;
using URLHandle = std::unique_ptr<CURLU, URLCloser>;
using Text = std::unique_ptr<char, TextCloser>;

// libcurl's global set-up, once per process and before the first handle.
inline void ensureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A write callback that appends to the std::string given as its data and refuses a body over `Limit`
// bytes, which ends the transfer.
template <std::size_t Limit>
std::size_t appendBoundedBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* body = static_cast<std::string*>(context);
    const std::size_t length = size * count;
    if (body->size() + length > Limit) return 0;
    body->append(data, length);
    return length;
}

}  // namespace kestrix::curl
