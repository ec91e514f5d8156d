/*
 * Sets up one curl handle whose options persist between posts, so each post changes only the URL
 * and body and leaves the answer in a shared buffer.
 */
#ifndef VELORA_BENCH_CURLPOSTER_H
#define VELORA_BENCH_CURLPOSTER_H

#include <curl/curl.h>

#include <string>

// The floors' raw libcurl POST of a frame as the library sends it (content type, Basic
// credentials), one connection kept for every post.
class CurlPoster {
 public:
  CurlPoster() {
    curl_ = curl_easy_init();
    headers_ = curl_slist_append(nullptr, "Content-Type: text/xml; charset=windows-1252");
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &response_);
    curl_easy_setopt(curl_, CURLOPT_USERPWD, "user1:secret");
  }
  ~CurlPoster() {
    curl_slist_free_all(headers_);
    curl_easy_cleanup(curl_);
  }
  // The handle holds the address of response_, and the destructor frees both pointers, so a copy
  // would free them twice.
  CurlPoster(const CurlPoster&) = delete;
  CurlPoster& operator=(const CurlPoster&) = delete;

  bool post(const std::string& url, const std::string& body) {
    response_.clear();
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    // libcurl keeps this pointer without copying, so body must outlive the perform call.
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // An HTTP error status such as 500 still gives true.
    return curl_easy_perform(curl_) == CURLE_OK;
  }
  const std::string& response() const { return response_; }

 private:
  // May run several times per answer, hence the append; returning a different count would abort
  // the transfer.
  static size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
  }

  CURL* curl_;
  curl_slist* headers_;
  std::string response_;
};

#endif
