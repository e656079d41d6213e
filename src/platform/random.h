// The pseudo-random generator of the rotating inventory.
#pragma once

#include <cstdint>
#include <random>

namespace fm {

class Random {
 public:
  virtual ~Random() = default;
  virtual void Seed(std::uint32_t seed) = 0;
  // Uniform in [0, 1).
  virtual double Next() = 0;
};

class MersenneRandom : public Random {
 public:
  void Seed(std::uint32_t seed) override { engine_.seed(seed); }
  double Next() override { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

 private:
  std::mt19937 engine_{0};
};

}  // namespace fm
