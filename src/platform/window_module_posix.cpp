// SPDX-License-Identifier: Apache-2.0
#include "platform/platform.h"
#include "platform/window_gtk.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace kestrium::platform {

namespace {

std::string loadError() {
  const char* text = dlerror();
  return text != nullptr ? text : "unknown error";
}

}  // namespace

Result<void> RunWindow(const WindowOptions& options) {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return common::MakeError("cannot find the window module: " + error.message());
  const std::filesystem::path module = (executable.parent_path() / kWindowModuleFolder / kWindowModuleName).lexically_normal();

  // Never unloaded: GTK keeps global state until the process ends.
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return common::MakeError("cannot load the window module: " + loadError());
  auto entry = reinterpret_cast<WindowEntry>(dlsym(handle, kWindowEntryName));
  if (entry == nullptr) return common::MakeError("cannot load the window module: " + loadError());
  Result<void> shown;
  entry(&options, &shown);
  return shown;
}

}  // namespace kestrium::platform
