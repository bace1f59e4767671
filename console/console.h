// The console services the exercise is written against, wired together
// over one platform.
#pragma once

#include <string>

#include "console/error_trap.h"
#include "console/key_input.h"
#include "console/platform.h"
#include "console/text_files.h"
#include "console/text_screen.h"

namespace vellican {

struct Console {
  Console(Platform& p, std::string moduleName)
      : platform(p), screen(p), files(screen), trap(std::move(moduleName), p, screen, files), keys(p, screen, trap) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Platform& platform;
  TextScreen screen;
  TextFiles files;
  ErrorTrap trap;
  KeyInput keys;
};

}  // namespace vellican
