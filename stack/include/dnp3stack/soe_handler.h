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
//
// How the master holds them, per outstation:
// - Confirms go out in the order of their fragments: one released before an earlier one waits for
//   it (and for an earlier one given up, which is skipped).
// - While any is held, no request starts: scans, commands and the next request of a task (the
//   OPERATE after its SELECT) wait. A response in several fragments, whose next fragment the
//   outstation sends only after our confirm, does not time out meanwhile; its response timeout runs
//   again from the moment the confirm goes out (or is given up). Link keep-alives go on as usual.
// - At most 8 at once; a fragment that arrives while 8 are held is not accepted (not delivered, not
//   confirmed, a WARN line): the outstation sends it again.
// - An unsolicited fragment repeated while its confirm is held is dropped: the one confirm sent on
//   release answers both. Repeated after its hold was given up, it is delivered again as new.
// - A link down gives up every hold of that connection: its CONFIRM is never sent, and the
//   outstation sends those events again on the next connection.
// - After the manager has shut down, Release does nothing and `done` is never called.
// MasterStatistics counts the confirms held and the time they were held.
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
  // fragment held until it releases it (see IConfirmHold); a fragment that delivers no batch is
  // confirmed at once. Asked once, when the master is added.
  virtual bool HoldsConfirms() const { return false; }
  virtual void OnEvents(const EventBatch& batch, std::shared_ptr<IConfirmHold> hold) {
    OnEvents(batch);
    if (hold) hold->Release({});
  }
  // A handler that holds confirms: the connection went down, and no confirm it still holds will go
  // out. The outstation sends those events again on the next connection, perhaps before their
  // holds are released (whose `done` then says false).
  virtual void OnConfirmsLost() {}
};

}  // namespace dnp3
