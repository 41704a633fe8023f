// A small program for the tests of RunProgram on Windows: it shows what it
// was given and ends as told.
//
//   echo_program <exit code> <error text> <argument>...
//
// writes the error text to its standard error as it is (newlines included),
// each further argument followed by '|' to its standard output (UTF-8, no
// newline translation), and exits with the exit code; "sleep" instead of a
// code waits 30 s first and exits with 0.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

void Put(DWORD stream, const std::wstring& text) {
  if (text.empty()) return;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 100;
  Put(STD_ERROR_HANDLE, argv[2]);
  std::wstring out;
  for (int i = 3; i < argc; ++i) out += std::wstring(argv[i]) + L"|";
  Put(STD_OUTPUT_HANDLE, out);
  if (std::wcscmp(argv[1], L"sleep") == 0) {
    Sleep(30000);
    return 0;
  }
  return static_cast<int>(std::wcstol(argv[1], nullptr, 10));
}
