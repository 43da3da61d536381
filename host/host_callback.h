// What the module sees of its host: the progress and log callback (oMMCInterface).
#pragma once

#include <cstdint>

#include "host/status_value.h"

namespace xemy {

enum EStatus : std::int32_t {
  eStatusInitialize = 0,         // long: number of steps that follow
  eStatusUpdate = 1,             // nothing: one step done
  eStatusInformation = 2,        // text: main information line
  eStatusDetailInformation = 3,  // text: detail line; empty clears it
  eStatusLogEntry = 5,           // LogRecord: source, message, status marker
};

class IMMCInterface {
 public:
  virtual ~IMMCInterface() = default;
  // Synchronous; the host handles the event before the update goes on.
  virtual void gSetStatusbar(std::int32_t eEvent, const StatusValue& vParam) = 0;
};

// Anything that raises evSetStatusbar hands it to one of these.
class IStatusSink {
 public:
  virtual ~IStatusSink() = default;
  virtual void evSetStatusbar(std::int32_t eEvent, const StatusValue& vParam) = 0;
};

}  // namespace xemy
