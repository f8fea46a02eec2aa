// What the full start-up asks of the conference-instance manager about a meeting handed back
// for a machine restart: reconnect it, once. Job processes never ask.
#pragma once

class ITQNConfRestartRejoin {
 public:
  virtual void CheckRestartAndRejoin() = 0;

 protected:
  ~ITQNConfRestartRejoin() = default;
};
