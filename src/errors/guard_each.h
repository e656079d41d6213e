// Guard (error_trap.h) for a run of requests that do not depend on one
// another, one for each of `count` files: made several at once on the
// request pool (run.requests), then each failure handed to the error trap in
// the files' order, on the run's thread, where the trap's retry makes that
// request again. Each request must have its effect or none, as under Guard.
// Without threads in the pool it is Guard in a loop: each request made, and
// a failure trapped, before the next one.
//
// Between two flush points only: the requests reach the disk in any order.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "errors/error_trap.h"
#include "platform/request_pool.h"
#include "run.h"

namespace fm {

template <class Request>
void GuardEach(Run& run, std::size_t count, Request request) {
  RequestPool& pool = run.requests;
  if (!pool.Overlaps()) {
    for (std::size_t i = 0; i < count; ++i) Guard(run, [&] { request(i); });
    return;
  }
  std::vector<std::optional<DosError>> failed(count);
  const std::vector<std::exception_ptr> untrapped = pool.ForEach(count, [&](std::size_t i) {
    try {
      request(i);
    } catch (const DosError& e) {
      failed[i] = e;
    }
  });
  // All of them done before any is looked at: a power cut or the like,
  // which no trap answers, then goes on up from the first that met it.
  for (const std::exception_ptr& e : untrapped)
    if (e) std::rethrow_exception(e);
  for (std::size_t i = 0; i < count; ++i)
    if (failed[i])
      Guard(run, [&] {
        if (failed[i]) throw *std::exchange(failed[i], std::nullopt);
        request(i);
      });
}

// The same requests at once inside one Guard, for a step whose retry makes
// them all again: waits for all, then throws the first failure in order.
template <class Request>
void EachAtOnce(RequestPool& pool, std::size_t count, Request request) {
  if (!pool.Overlaps()) {
    for (std::size_t i = 0; i < count; ++i) request(i);
    return;
  }
  for (const std::exception_ptr& e : pool.ForEach(count, request))
    if (e) std::rethrow_exception(e);
}

}  // namespace fm
