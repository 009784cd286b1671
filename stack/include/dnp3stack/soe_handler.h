// SPDX-License-Identifier: Apache-2.0
#pragma once
// The measurement ("sequence of events") handler a master hands its received data to.
#include "dnp3stack/events.h"
#include "dnp3stack/measurements.h"

namespace dnp3 {

// Called on the manager's worker thread: Start() before the first Process of a received fragment
// that carries measurements, one Process per such object header in header order, End() after it.
// Every overload has a no-op default so a handler implements only the kinds it keeps.
class ISOEHandler {
 public:
  virtual ~ISOEHandler() = default;

  virtual void Start() {}
  virtual void End() {}

  virtual void Process(const HeaderInfo&, const ICollection<Indexed<Binary>>&) {}
  virtual void Process(const HeaderInfo&, const ICollection<Indexed<DoubleBitBinary>>&) {}
  virtual void Process(const HeaderInfo&, const ICollection<Indexed<Analog>>&) {}
  virtual void Process(const HeaderInfo&, const ICollection<Indexed<Counter>>&) {}
  virtual void Process(const HeaderInfo&, const ICollection<Indexed<FrozenCounter>>&) {}
  virtual void Process(const HeaderInfo&, const ICollection<Indexed<BinaryOutputStatus>>&) {}
  virtual void Process(const HeaderInfo&, const ICollection<Indexed<AnalogOutputStatus>>&) {}
  virtual void Process(const HeaderInfo&, const ICollection<Indexed<TimeAndInterval>>&) {}
  virtual void Process(const HeaderInfo&, const ICollection<Indexed<OctetString>>&) {}
  virtual void Process(const HeaderInfo&, const ICollection<Indexed<BinaryCommandEvent>>&) {}
  virtual void Process(const HeaderInfo&, const ICollection<Indexed<AnalogCommandEvent>>&) {}
  virtual void Process(const HeaderInfo&, const ICollection<Indexed<SecurityStat>>&) {}
  virtual void Process(const HeaderInfo&, const ICollection<DNPTime>&) {}

  // The event objects of each accepted fragment one by one, after that fragment's End() (or alone,
  // when it carried no measurements but the overflow indication rose). The records are valid only
  // during the call.
  virtual void OnEvents(const EventBatch&) {}
};

}  // namespace dnp3
