#include "tests/fakes/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/app_exception.h"

namespace test_support {

TTempDir::TTempDir() {
  std::string Pattern = (std::filesystem::temp_directory_path() / "vyx-test-XXXXXX").string();
  if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  FPath = Pattern;
}

TTempDir::~TTempDir() {
  std::error_code Ignored;
  std::filesystem::remove_all(FPath, Ignored);
}

TScopedEnv::TScopedEnv(std::string Name, std::optional<std::string> Value)
    : FName(std::move(Name)) {
  if (const char* Old = std::getenv(FName.c_str())) FOld = Old;
  if (Value)
    ::setenv(FName.c_str(), Value->c_str(), 1);
  else
    ::unsetenv(FName.c_str());
}

TScopedEnv::~TScopedEnv() {
  if (FOld)
    ::setenv(FName.c_str(), FOld->c_str(), 1);
  else
    ::unsetenv(FName.c_str());
}

std::string ReadFileBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error("cannot read " + Path);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  if (!Out) throw std::runtime_error("cannot write " + Path);
  Out << Bytes;
}

bool FileExists(const std::string& Path) {
  return std::filesystem::exists(Path);
}

TExceptionRecorder::TExceptionRecorder() {
  platform::SetApplicationExceptionHandler([this](std::exception_ptr Failure) {
    std::string Message;
    try {
      std::rethrow_exception(Failure);
    } catch (const std::exception& E) {
      Message = E.what();
    } catch (...) {
      Message = "<unknown>";
    }
    std::lock_guard Guard(FLock);
    FMessages.push_back(Message);
  });
}

TExceptionRecorder::~TExceptionRecorder() {
  platform::SetApplicationExceptionHandler(nullptr);
}

std::vector<std::string> TExceptionRecorder::Messages() const {
  std::lock_guard Guard(FLock);
  return FMessages;
}

}  // namespace test_support
