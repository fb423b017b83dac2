// The statistics of the benchmark's rounds: reads one round a line, "UPDATE BASELINE" (any
// positive figures of one kind, e.g. CPU microseconds), and prints
//   ROUNDS MEDIAN-RATIO LOW HIGH HALF-WIDTH MEDIAN-UPDATE MEDIAN-BASELINE
// where the ratio of a round is UPDATE / BASELINE, LOW-HIGH is the percentile bootstrap 95 %
// interval of the median ratio (2,000 resamples of the rounds, a fixed seed, so the same
// rounds always give the same interval) and HALF-WIDTH the larger distance from the median to
// an end of it. A round is one pair because its two arms ran side by side: the ratio of a
// round cancels the load they met together.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <random>
#include <vector>

namespace {

constexpr int kResamples = 2000;
constexpr unsigned kSeed = 20240611;

// The median of values, which it reorders.
double Median(std::vector<double>& values) {
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[middle];
  if (values.size() % 2 != 0) return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + middle);
  return (lower + upper) / 2;
}

}  // namespace

int main() {
  std::vector<double> ratios, updates, baselines;
  double update = 0, baseline = 0;
  while (std::cin >> update >> baseline) {
    if (!(update > 0 && baseline > 0)) {
      std::fprintf(stderr, "ratio_stats: figures must be positive (%g %g)\n", update, baseline);
      return 2;
    }
    ratios.push_back(update / baseline);
    updates.push_back(update);
    baselines.push_back(baseline);
  }
  if (!std::cin.eof() || ratios.empty()) {
    std::fprintf(stderr, "ratio_stats: expected lines of two positive numbers\n");
    return 2;
  }

  std::vector<double> sorted = ratios;
  const double median = Median(sorted);
  std::mt19937_64 random(kSeed);
  std::uniform_int_distribution<size_t> pick(0, ratios.size() - 1);
  std::vector<double> medians, resample(ratios.size());
  medians.reserve(kResamples);
  for (int i = 0; i < kResamples; ++i) {
    for (double& value : resample) value = ratios[pick(random)];
    medians.push_back(Median(resample));
  }
  std::sort(medians.begin(), medians.end());
  const double low = medians[kResamples * 25 / 1000];
  const double high = medians[kResamples * 975 / 1000 - 1];
  const double half = std::max(median - low, high - median);
  std::printf("%zu %.4f %.4f %.4f %.4f %.1f %.1f\n", ratios.size(), median, low, high, half,
              Median(updates), Median(baselines));
  return 0;
}
