/*
 * Sends one HTTPS POST with libcurl's easy interface and gathers the status, body or error text
 * into an HttpAnswer. The handle and header list are made and freed within the call.
 */
#include "support/HttpsPost.hpp"

#include <curl/curl.h>

#include "support/TestCertificates.hpp"

namespace vexora::test {

namespace {

// libcurl hands the body over in pieces. Each piece is appended and its full size returned, since
// returning less makes libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

HttpAnswer postOnce(const std::string& url, const std::string& body,
                    const std::vector<std::string>& headers, const std::string& caFile) {
  HttpAnswer answer;
  CURL* curl = curl_easy_init();
  curl_slist* list = nullptr;
  for (const std::string& h : headers) list = curl_slist_append(list, h.c_str());
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO,
                   (caFile.empty() ? TestCertificates::shared().caCertFile() : caFile).c_str());
  // libcurl does not copy these bytes, so the body must stay alive until perform returns, which
  // happens within this call. The explicit size lets the body hold zero bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  } else {
    answer.error = error;
  }
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  return answer;
}

}  // namespace vexora::test
