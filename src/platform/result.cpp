#include "platform/result.h"

namespace platform {

namespace {

class TextError final : public ErrorValue {
 public:
  explicit TextError(std::string text) : text_(std::move(text)) {}
  std::string text() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

Error Error::fromText(std::string text) {
  return Error(std::make_shared<const TextError>(std::move(text)));
}

}  // namespace platform
