// SPDX-License-Identifier: Apache-2.0
#pragma once
// The measurement ("sequence of events") handler a master hands its received data to.
#include <functional>
#include <memory>

#include "dnp3stack/events.h"
#include "dnp3stack/measurements.h"

namespace dnp3 {

// The CONFIRM of one received fragment whose events a handler keeps durably (see
// ISOEHandler::HoldsConfirms): the outstation deletes those events once it is confirmed, so it is
// sent only when the handler says they are safe.
class IConfirmHold {
 public:
  virtual ~IConfirmHold() = default;
  // Callable once, from any thread. The CONFIRM goes out on the worker thread if the connection that
  // carried the fragment is still up; `done(sent)` then runs there, `sent` false when it could not go
  // out (the connection dropped: the outstation sends those events again). A fragment that asked for
  // no confirm counts as sent. A hold destroyed without Release is given up: no CONFIRM, and the
  // session goes on.
  virtual void Release(std::function<void(bool sent)> done) = 0;
};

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

  // A handler that answers true gets the second form of OnEvents instead, with the CONFIRM of that
  // fragment held until it releases it. Asked once, when the master is added.
  virtual bool HoldsConfirms() const { return false; }
  virtual void OnEvents(const EventBatch& batch, std::shared_ptr<IConfirmHold> hold) {
    OnEvents(batch);
    if (hold) hold->Release({});
  }
};

}  // namespace dnp3
