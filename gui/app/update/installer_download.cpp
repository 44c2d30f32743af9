/*
 * Streams an installer into a private file through a BodySink. stream_body calls begin once the
 * final headers are in and then piece for each chunk. Each piece is written to the file, fed to
 * the hash worker and counted toward paced progress events. download_installer turns each
 * StreamFailure kind into an ErrPayload and discards the partial file. On success it sends one
 * "verify" event, closes the file and returns the byte counts and the hex digest. The sink holds
 * references to the folder, name and progress sink, so it lives only for the call that made it.
 */
#include "app/update/installer_download.h"

#include <utility>

#include "app/update/addresses.h"
#include "app/update/hash_worker.h"
#include "core/support/json_file.h"

namespace tw::gui::update {
namespace {

// The installer's file as its body arrives.
class InstallerSink : public BodySink {
 public:
  InstallerSink(const platform::PrivateFolder& folder, const std::string& name,
                const ProgressSink& progress)
      : folder_(folder), name_(name), progress_(progress) {}

  Status begin(std::optional<uint64_t> total) override {
    // Nobody may run the file before its checksum is known to match.
    auto file = folder_.create_file(name_, 0600);
    if (!file) {
      return Error("创建临时文件失败 " + (folder_.path() / name_).string() + ": " +
                   file.error().render());
    }
    // created_ is set only after create_file succeeded, so discard never removes a file of that
    // name that this sink did not make.
    file_.emplace(std::move(*file));
    created_ = true;
    total_ = total;
    // The clock starts here, so the first "download" event comes no sooner than kProgressStepTime
    // after the headers.
    last_event_time_ = SteadyClock::now();
    return ok();
  }

  // Relies on begin having succeeded first: file_ is dereferenced without a check.
  Status piece(std::string_view bytes) override {
    if (Status s = file_->write(bytes); !s) return write_failure(s.error());
    hash_.update(bytes);
    received_ += bytes.size();
    // Both conditions must hold. For example, 300000 new bytes after 100 ms send nothing until 150
    // ms have passed, and 150 ms with fewer than 262144 new bytes send nothing either.
    if (received_ - last_event_bytes_ >= kProgressStepBytes &&
        SteadyClock::now() - last_event_time_ >= kProgressStepTime) {
      progress_(UpdateProgress{"download", received_, total_});
      last_event_time_ = SteadyClock::now();
      last_event_bytes_ = received_;
    }
    return ok();
  }

  // Closes the file; nothing when it never began.
  Status close() {
    if (!file_) return ok();
    Status s = file_->close();
    // file_ is reset even when close fails, so a later discard does not close it a second time.
    file_.reset();
    if (!s) return write_failure(s.error());
    return ok();
  }

  // Closes and removes the file of a failed download: half an installer
  // is of no use to anyone. Nothing when it never began.
  void discard() {
    (void)close();
    if (created_) (void)folder_.remove_file(name_);
    created_ = false;
  }

  uint64_t received() const { return received_; }
  std::optional<uint64_t> total() const { return total_; }
  std::string finish_hash() { return hash_.finish_hex(); }

 private:
  static Error write_failure(const Error& cause) {
    return Error("写临时文件失败: " + cause.render());
  }

  const platform::PrivateFolder& folder_;
  const std::string& name_;
  const ProgressSink& progress_;
  std::optional<platform::WritableFile> file_;
  bool created_ = false;
  HashWorker hash_;  // overlaps with receiving
  std::optional<uint64_t> total_;
  uint64_t received_ = 0;
  uint64_t last_event_bytes_ = 0;
  SteadyClock::time_point last_event_time_;
};

// Every download error carries the same key, whatever its message.
ErrPayload download_failure(std::string msg) {
  return ErrPayload{std::move(msg), err_key::update_download};
}

}  // namespace

std::string progress_json(const UpdateProgress& progress) {
  ordered_json j = ordered_json::object();
  j["phase"] = progress.phase;
  j["received"] = progress.received;
  j["total"] = json_or_null(progress.total);
  return j.dump();
}

std::variant<DownloadedInstaller, ErrPayload> download_installer(
    const NetSettings& net, const std::string& url, const platform::PrivateFolder& folder,
    const std::string& name, const ProgressSink& progress) {
  using Kind = StreamFailure::Kind;
  InstallerSink sink(folder, name, progress);
  const StreamRequest request{url, user_agent(), net.connect_timeout, net.stall_limit};
  // Every failure kind discards first, so no partial installer is left behind.
  if (auto failure = stream_body(net.trust, request, sink)) {
    sink.discard();
    switch (failure->kind) {
      case Kind::request:
        return download_failure("下载安装包失败: " + failure->error.render());
      case Kind::stalled:
        return download_failure("下载安装包失败: 读取超时");
      case Kind::broken:
        return download_failure("下载安装包失败: 连接中断: " + failure->error.render());
      // The sink's own error already says what went wrong, so it gets no prefix.
      case Kind::sink:
        return download_failure(failure->error.render());
    }
  }
  progress(UpdateProgress{"verify", sink.received(), sink.total()});
  // A file whose close failed is removed like one from a failed download.
  if (Status s = sink.close(); !s) {
    sink.discard();
    return download_failure(s.error().render());
  }
  // The digest is finished only after the whole body is in. total is the length declared to begin
  // and is not checked against received here.
  return DownloadedInstaller{sink.received(), sink.total(), sink.finish_hash()};
}

}  // namespace tw::gui::update
