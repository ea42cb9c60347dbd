// The CPU floor of one request on this machine: a bare libcurl client sends the
// program's most common request (a small JSON PATCH on a kept-alive TLS
// connection) in closed batches of five, from five threads as the program does,
// or from one thread driving a multi handle. Prints CPU microseconds per request.
#include <curl/curl.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 5;
constexpr const char* kBody =
    R"({"Console_Source__c":"console","Edition_Veeam__c":"Enterprise Plus","Quantite__c":12,"Points_Veeam__c":3})";

struct Target {
  std::string url;
  std::string authorization;
};

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// A failed request makes the figure meaningless: the first one ends the measure.
void check(CURLcode code) {
  if (code == CURLE_OK) return;
  std::fprintf(stderr, "tallybridge-floor: %s\n", curl_easy_strerror(code));
  std::exit(1);
}

// One request's options on a reset handle; the header list lives until the transfer ends.
curl_slist* prepare(CURL* handle, const Target& target, CURLSH* share) {
  curl_easy_reset(handle);
  curl_slist* headers = curl_slist_append(nullptr, target.authorization.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  if (share != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, share);
  curl_easy_setopt(handle, CURLOPT_URL, target.url.c_str());
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PATCH");
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, kBody);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // Trust as the program has it: libcurl itself does not read SSL_CERT_FILE.
  if (const char* caFile = std::getenv("SSL_CERT_FILE"); caFile != nullptr && *caFile != '\0') {
    curl_easy_setopt(handle, CURLOPT_CAINFO, caFile);
  }
  return headers;
}

std::mutex shareLocks[CURL_LOCK_DATA_LAST];
void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) { shareLocks[data].lock(); }
void unlockShare(CURL*, curl_lock_data data, void*) { shareLocks[data].unlock(); }

// Five threads, each with its own handle on one shared connection cache; a batch
// hands each thread one request and waits for all five.
void fiveThreads(const Target& target, int batches) {
  CURLSH* share = curl_share_init();
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShare);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShare);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);

  struct Worker {
    std::mutex mutex;
    std::condition_variable wake;
    int pending = 0;
  };
  std::vector<Worker> workers(kBatch);
  std::mutex doneMutex;
  std::condition_variable batchDone;
  int running = 0;
  std::vector<std::thread> threads;
  for (Worker& worker : workers) {
    threads.emplace_back([&] {
      CURL* handle = curl_easy_init();
      for (int i = 0; i < batches; ++i) {
        {
          std::unique_lock lock(worker.mutex);
          worker.wake.wait(lock, [&] { return worker.pending > 0; });
          --worker.pending;
        }
        curl_slist* headers = prepare(handle, target, share);
        check(curl_easy_perform(handle));
        curl_slist_free_all(headers);
        bool last = false;
        {
          std::lock_guard lock(doneMutex);
          last = --running == 0;
        }
        if (last) batchDone.notify_one();
      }
      curl_easy_cleanup(handle);
    });
  }
  for (int i = 0; i < batches; ++i) {
    {
      std::lock_guard lock(doneMutex);
      running = kBatch;
    }
    for (Worker& worker : workers) {
      {
        std::lock_guard lock(worker.mutex);
        ++worker.pending;
      }
      worker.wake.notify_one();
    }
    std::unique_lock lock(doneMutex);
    batchDone.wait(lock, [&] { return running == 0; });
  }
  for (std::thread& thread : threads) thread.join();
  curl_share_cleanup(share);
}

// One thread: each batch's five transfers run together on one multi handle.
void oneMultiHandle(const Target& target, int batches) {
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> handles(kBatch);
  for (CURL*& handle : handles) handle = curl_easy_init();
  for (int i = 0; i < batches; ++i) {
    std::vector<curl_slist*> headers;
    for (CURL* handle : handles) {
      headers.push_back(prepare(handle, target, nullptr));
      curl_multi_add_handle(multi, handle);
    }
    int running = kBatch;
    while (running > 0) {
      curl_multi_perform(multi, &running);
      if (running > 0) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      check(message->data.result);
    }
    for (CURL* handle : handles) curl_multi_remove_handle(multi, handle);
    for (curl_slist* list : headers) curl_slist_free_all(list);
  }
  for (CURL* handle : handles) curl_easy_cleanup(handle);
  curl_multi_cleanup(multi);
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: tallybridge-floor URL BEARER-TOKEN BATCHES threads|multi\n");
    return 2;
  }
  const Target target{argv[1], std::string("Authorization: Bearer ") + argv[2]};
  const int batches = std::atoi(argv[3]);
  const std::string shape = argv[4];
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (shape == "threads") {
    fiveThreads(target, batches);
  } else if (shape == "multi") {
    oneMultiHandle(target, batches);
  } else {
    std::fprintf(stderr, "tallybridge-floor: shape is threads or multi\n");
    return 2;
  }
  const double cpu = cpuSeconds();
  std::printf("shape=%s requests=%d cpu_s=%.3f cpu_us_per_request=%.1f\n", shape.c_str(), batches * kBatch, cpu,
              cpu / (batches * kBatch) * 1e6);
  curl_global_cleanup();
  return 0;
}
