// The portable vector maths, which builds without the vector library give the perceptual
// model: each function against a long-double reference and, where the build has the library,
// against the library's function over the inputs the model feeds it; then every perceptual
// rule on the portable maths against the same rule on the library's.
#include "rules/vector_maths_portable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/cpu_dispatch.h"
#include "rule_frame.h"
#include "rules/perceptual_kernels.h"
#include "rules/perceptual_model.h"
#include "rules/rule_table.h"

#if ZR_HAVE_SLEEF
#include <sleef.h>
#endif

namespace {

// Distance in units in the last place: the number of representable values between a and b,
// with -0 and +0 one value; NaN is at no distance from NaN and far from anything else.
template <typename Real, typename Bits>
int64_t UlpDistance(Real a, Real b) {
    if (std::isnan(a) || std::isnan(b)) {
        return std::isnan(a) && std::isnan(b) ? 0 : std::numeric_limits<int64_t>::max();
    }
    auto ordered = [](Real x) {
        Bits u;
        std::memcpy(&u, &x, sizeof u);
        constexpr Bits sign = Bits(1) << (8 * sizeof(Bits) - 1);
        return (u & sign) ? -static_cast<int64_t>(u & ~sign) : static_cast<int64_t>(u);
    };
    const int64_t d = ordered(a) - ordered(b);
    return d < 0 ? -d : d;
}
int64_t Ulps(float a, float b) { return UlpDistance<float, uint32_t>(a, b); }
int64_t Ulps(double a, double b) { return UlpDistance<double, uint64_t>(a, b); }

// Inputs of one function: log-uniform magnitudes or uniform values over a range, and the
// special values the model can produce.
template <typename Real>
std::vector<Real> LogUniform(double lo, double hi, int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(std::log(lo), std::log(hi));
    std::vector<Real> v(count);
    for (Real& x : v) x = static_cast<Real>(std::exp(u(rng)));
    return v;
}
template <typename Real>
std::vector<Real> Uniform(double lo, double hi, int count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    std::vector<Real> v(count);
    for (Real& x : v) x = static_cast<Real>(u(rng));
    return v;
}

constexpr int SampleCount = 1 << 20;
constexpr float Inf = std::numeric_limits<float>::infinity();

// Every positive float, denormals included (the band energies and spread patterns), and the
// spread sums in double beyond them.
std::vector<double> LogInputs() {
    std::vector<double> v = LogUniform<double>(1e-46, 1e40, SampleCount, 1);
    v.push_back(std::numeric_limits<float>::denorm_min());
    v.push_back(std::numeric_limits<float>::max());
    v.push_back(1.0);
    return v;
}
// 0.3 ln E, the level step's small multiple of ln E, and 10/3 ln of a spread sum.
std::vector<double> ExpInputs() {
    std::vector<double> v = Uniform<double>(-340.0, 110.0, SampleCount, 2);
    const std::vector<double> small = Uniform<double>(-1.0, 1.0, SampleCount / 4, 3);
    v.insert(v.end(), small.begin(), small.end());
    v.push_back(0.0);
    return v;
}
// The spread signal pattern: any float that is not negative.
std::vector<float> Log10Inputs() {
    std::vector<float> v = LogUniform<float>(1.4e-45, 3.4e38, SampleCount, 4);
    for (float x : {0.0f, 1.0f, 10.0f, 1e-6f, std::numeric_limits<float>::denorm_min(),
                    std::numeric_limits<float>::max(), Inf})
        v.push_back(x);
    return v;
}
// log10 S - 6 for the same patterns, denormal and vanishing results included.
std::vector<float> Exp10Inputs() {
    std::vector<float> v = Uniform<float>(-52.0, 33.0, SampleCount, 5);
    for (float x : {0.0f, 1.0f, -6.0f, -44.0f, -46.0f, 38.5f, 39.0f, -Inf, Inf}) v.push_back(x);
    return v;
}

template <typename Real>
using Maths = void (*)(const Real*, Real*, int32_t);

template <typename Real>
std::vector<Real> Apply(Maths<Real> f, const std::vector<Real>& in) {
    std::vector<Real> out(in.size());
    f(in.data(), out.data(), static_cast<int32_t>(in.size()));
    return out;
}

// Largest distance between two functions' results, with the worst input in the message.
template <typename Real>
int64_t MaxUlps(const std::vector<Real>& in, const std::vector<Real>& a, const std::vector<Real>& b,
                std::string* worst) {
    int64_t most = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        const int64_t d = Ulps(a[i], b[i]);
        if (d > most) {
            most = d;
            std::ostringstream text;
            text << std::setprecision(17) << "x = " << in[i] << ": " << a[i] << " and " << b[i];
            *worst = text.str();
        }
    }
    return most;
}

// The reference, in long double, rounded to the function's type.
template <typename Real>
std::vector<Real> Reference(const std::vector<Real>& in,
                            const std::function<long double(long double)>& f) {
    std::vector<Real> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) out[i] = static_cast<Real>(f(in[i]));
    return out;
}

}  // namespace

// The double functions are the C++ library's own; the float ones round a double result, so
// they should be correctly rounded but for the rarest halfway cases.
TEST(PortableVectorMaths, WithinOneUlpOfAPreciseReference) {
    const long double ln10 = std::log(10.0L);
    struct Case {
        const char* name;
        std::function<int64_t(std::string*)> maxUlps;
    } cases[] = {
        {"log",
         [](std::string* w) {
             const auto in = LogInputs();
             return MaxUlps(in, Apply(PortableLog, in),
                            Reference(in, [](long double x) { return std::log(x); }), w);
         }},
        {"exp",
         [](std::string* w) {
             const auto in = ExpInputs();
             return MaxUlps(in, Apply(PortableExp, in),
                            Reference(in, [](long double x) { return std::exp(x); }), w);
         }},
        {"log10",
         [](std::string* w) {
             const auto in = Log10Inputs();
             return MaxUlps(in, Apply(PortableLog10, in),
                            Reference(in, [](long double x) { return std::log10(x); }), w);
         }},
        {"exp10",
         [&](std::string* w) {
             const auto in = Exp10Inputs();
             return MaxUlps(in, Apply(PortableExp10, in),
                            Reference(in, [&](long double x) { return std::exp(x * ln10); }), w);
         }},
    };
    for (const Case& c : cases) {
        std::string worst;
        const int64_t most = c.maxUlps(&worst);
        RecordProperty(std::string("max_ulp_vs_reference_") + c.name, std::to_string(most));
        EXPECT_LE(most, 1) << c.name << ", " << worst;
    }
}

// The range ends, where the functions take their own paths: exp near overflow and through the
// denormal results to 0, log of denormal doubles; and the values that have no finite result.
TEST(PortableVectorMaths, RangeEndsAndSpecialValues) {
    constexpr double DInf = std::numeric_limits<double>::infinity();
    constexpr double DNaN = std::numeric_limits<double>::quiet_NaN();
    std::string worst;
    const std::vector<double> expEnds = [] {
        std::vector<double> v = Uniform<double>(-746.0, -700.0, 1 << 16, 6);
        const std::vector<double> high = Uniform<double>(700.0, 711.0, 1 << 16, 7);
        v.insert(v.end(), high.begin(), high.end());
        return v;
    }();
    EXPECT_LE(MaxUlps(expEnds, Apply(PortableExp, expEnds),
                      Reference(expEnds, [](long double x) { return std::exp(x); }), &worst),
              1)
        << "exp, " << worst;
    const std::vector<double> denormals = LogUniform<double>(4.9e-324, 2.3e-308, 1 << 16, 8);
    EXPECT_LE(MaxUlps(denormals, Apply(PortableLog, denormals),
                      Reference(denormals, [](long double x) { return std::log(x); }), &worst),
              1)
        << "log, " << worst;

    // Exact results, or none at all.
    struct DoubleCase {
        Maths<double> f;
        double x, expected;
    } doubles[] = {
        {PortableLog, 0.0, -DInf},  {PortableLog, -0.0, -DInf}, {PortableLog, -1.0, DNaN},
        {PortableLog, -DInf, DNaN}, {PortableLog, DInf, DInf},  {PortableLog, DNaN, DNaN},
        {PortableLog, 1.0, 0.0},    {PortableExp, -DInf, 0.0},  {PortableExp, -1e300, 0.0},
        {PortableExp, -745.2, 0.0}, {PortableExp, 709.8, DInf}, {PortableExp, 1e300, DInf},
        {PortableExp, DInf, DInf},  {PortableExp, DNaN, DNaN},  {PortableExp, 0.0, 1.0},
    };
    for (const DoubleCase& c : doubles) {
        double y;
        c.f(&c.x, &y, 1);
        EXPECT_EQ(0, Ulps(y, c.expected))
            << (c.f == PortableLog ? "log " : "exp ") << c.x << " gives " << y;
    }
    struct FloatCase {
        Maths<float> f;
        float x, expected;
    } floats[] = {
        {PortableLog10, 0.0f, -Inf}, {PortableLog10, -1.0f, NAN},   {PortableLog10, Inf, Inf},
        {PortableLog10, NAN, NAN},   {PortableLog10, 1.0f, 0.0f},   {PortableLog10, 10.0f, 1.0f},
        {PortableExp10, -Inf, 0.0f}, {PortableExp10, -46.0f, 0.0f}, {PortableExp10, -45.0f, 1e-45f},
        {PortableExp10, 39.0f, Inf}, {PortableExp10, Inf, Inf},     {PortableExp10, NAN, NAN},
        {PortableExp10, 0.0f, 1.0f}, {PortableExp10, 2.0f, 100.0f},
    };
    for (const FloatCase& c : floats) {
        float y;
        c.f(&c.x, &y, 1);
        EXPECT_EQ(0, Ulps(y, c.expected))
            << (c.f == PortableLog10 ? "log10 " : "exp10 ") << c.x << " gives " << y;
    }
}

// Both copies of the portable functions give the same bits, over every input set and for any
// count: the partial vector at the end of an array takes each value to the same result as a
// whole one.
TEST(PortableVectorMaths, CopiesAndPartialVectorsAgree) {
    const std::vector<double> logIn = LogInputs(), expIn = ExpInputs();
    const std::vector<float> log10In = Log10Inputs(), exp10In = Exp10Inputs();
    auto check = [](auto f, const auto& in, const char* name) {
        const auto whole = Apply(f, in);
        if (CpuHasAvx2()) {
            for (CpuPath path : {CpuPath::Baseline, CpuPath::Avx2}) {
                ASSERT_TRUE(ForceCpuPath(path));
                const auto copy = Apply(f, in);
                ClearForcedCpuPath();
                EXPECT_EQ(0, std::memcmp(whole.data(), copy.data(), whole.size() * sizeof whole[0]))
                    << name << ", copy " << static_cast<int>(path);
            }
        }
        // In place, from each offset, every count up to two vectors.
        for (int32_t offset = 0; offset < 4; ++offset) {
            for (int32_t count = 1; count <= 8; ++count) {
                auto part = std::vector(in.begin() + offset, in.begin() + offset + count);
                f(part.data(), part.data(), count);
                EXPECT_EQ(0,
                          std::memcmp(part.data(), whole.data() + offset, count * sizeof part[0]))
                    << name << ", " << count << " values from " << offset;
            }
        }
    };
    check(PortableLog, logIn, "log");
    check(PortableExp, expIn, "exp");
    check(PortableLog10, log10In, "log10");
    check(PortableExp10, exp10In, "exp10");
}

#if ZR_HAVE_SLEEF
namespace {

// The library's scalar functions, which its vector ones match.
void LibraryLog(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = Sleef_log_u35(in[i]);
}
void LibraryExp(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = Sleef_exp_u10(in[i]);
}
void LibraryLog10(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = Sleef_log10f_u10(in[i]);
}
void LibraryExp10(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = Sleef_exp10f_u10(in[i]);
}

// Powers of a spectrum at a level that changes from frame to frame over many decades, so that
// the logarithms and powers see a wide range; silent bins and bins of zero noise among them.
void FillFrame(std::mt19937& rng, float* power, float* noise, int32_t bins) {
    std::exponential_distribution<float> dist(1.0f);
    std::uniform_real_distribution<float> decades(-12.0f, 12.0f);
    const float level = std::pow(10.0f, decades(rng));
    const float noiseLevel = level * std::pow(10.0f, 0.1f * decades(rng));
    for (int32_t k = 0; k < bins; ++k) {
        noise[k] = noiseLevel * dist(rng);
        power[k] = level * 4.0f * dist(rng);
        switch (rng() % 16) {
            case 0:
                power[k] = 0.0f;
                break;
            case 1:
                noise[k] = 0.0f;
                break;
            default:
                break;
        }
    }
}

// What a perceptual rule writes over a run of frames, the first with the reset flag.
struct RuleTrace {
    std::vector<float> power, binGain;  // the rule's output
    std::vector<float> bands, memory;   // spread patterns; state between frames
    std::vector<float> All() const {
        std::vector<float> all = power;
        for (const auto* v : {&binGain, &bands, &memory})
            all.insert(all.end(), v->begin(), v->end());
        return all;
    }
};

RuleTrace RunRule(int rule, VectorMaths maths, CpuPath path) {
    EXPECT_TRUE(ForceVectorMaths(maths));
    EXPECT_TRUE(ForceCpuPath(path));
    constexpr int32_t Bins = 1024;
    std::mt19937 rng(rule);
    RuleFrame f(Bins);
    PerceptualModel model;
    model.Setup(44100, Bins, f.prevPower.data(), f.prevGain.data());
    f.frame.perceptual = &model;
    RuleTrace trace;
    auto append = [](std::vector<float>& to, const float* values, size_t count) {
        to.insert(to.end(), values, values + count);
    };
    for (int frame = 0; frame < 24; ++frame) {
        FillFrame(rng, f.power(), f.noise.data(), Bins);
        f.Run(rule, frame == 0);
        append(trace.power, f.power(), Bins + 1);
        append(trace.binGain, model.BinGain(), Bins);
        append(trace.bands, model.SignalBands(), model.BandCount());
        append(trace.bands, model.NoiseBands(), model.BandCount());
        append(trace.memory, f.prevPower.data(), Bins);
        append(trace.memory, f.prevGain.data(), Bins);
    }
    ClearForcedCpuPath();
    ClearForcedVectorMaths();
    return trace;
}

// Largest distance in ulp between two runs' values, beyond a relative allowance; fails
// the test at the first value past the bound.
int64_t ExpectClose(const std::vector<float>& library, const std::vector<float>& portable,
                    double relative, int64_t bound, const char* what) {
    EXPECT_EQ(library.size(), portable.size()) << what;
    int64_t most = 0;
    for (size_t i = 0; i < std::min(library.size(), portable.size()); ++i) {
        const float allowance = static_cast<float>(relative * std::fabs(library[i]));
        const float nearer = portable[i] > library[i]
                                 ? std::max(library[i], portable[i] - allowance)
                                 : std::min(library[i], portable[i] + allowance);
        const int64_t d = Ulps(library[i], nearer);
        most = std::max(most, Ulps(library[i], portable[i]));
        if (d > bound) {
            ADD_FAILURE() << what << ", value " << i << ": " << library[i] << " with the library, "
                          << portable[i] << " portable";
            break;
        }
    }
    return most;
}

}  // namespace

// Stated accuracy: the library's log within 3.5 ulp, its exp, log10 and 10^x within 1 ulp; the
// portable functions within 1 ulp of the truth (above), so the two may part by the sum.
TEST(PortableVectorMaths, AgreeWithTheLibraryOverTheModelsInputs) {
    struct Case {
        const char* name;
        int64_t bound;
        std::function<int64_t(std::string*)> maxUlps;
    } cases[] = {
        {"log", 4,
         [](std::string* w) {
             const auto in = LogInputs();
             return MaxUlps(in, Apply(PortableLog, in), Apply(LibraryLog, in), w);
         }},
        {"exp", 2,
         [](std::string* w) {
             const auto in = ExpInputs();
             return MaxUlps(in, Apply(PortableExp, in), Apply(LibraryExp, in), w);
         }},
        {"log10", 2,
         [](std::string* w) {
             const auto in = Log10Inputs();
             return MaxUlps(in, Apply(PortableLog10, in), Apply(LibraryLog10, in), w);
         }},
        {"exp10", 2,
         [](std::string* w) {
             const auto in = Exp10Inputs();
             return MaxUlps(in, Apply(PortableExp10, in), Apply(LibraryExp10, in), w);
         }},
    };
    for (const Case& c : cases) {
        std::string worst;
        const int64_t most = c.maxUlps(&worst);
        RecordProperty(std::string("max_ulp_vs_library_") + c.name, std::to_string(most));
        EXPECT_LE(most, c.bound) << c.name << ", " << worst;
    }
}

// Every perceptual rule over 24 frames on the portable maths against the library's. The
// spreading (double-precision log and exp) must leave the patterns, the memory and the gains
// of the plain and EMSR variants within 2 ulp. The Wolfe variant's threshold is
// 10^(log10 S - 6) in single precision: where the two log10 differ by their last place, the
// threshold moves by ln 10 times one ulp of log10 S - 6 (at most 2^-18 over the model's range),
// its bin gains by that and their powers by twice that. The portable maths must also keep the
// baseline and AVX2 copies identical.
TEST(PortableVectorMaths, PerceptualRulesStayCloseToTheLibrary) {
    const double thresholdShift = std::log(10.0) * std::ldexp(1.0, -18);
    int64_t mostExact = 0, mostWolfe = 0;
    for (int rule = 0; rule < RuleCount; ++rule) {
        const RuleEntry& entry = RuleTable[rule];
        if (entry.bands == 0) continue;
        SCOPED_TRACE(std::string("rule ") + std::to_string(rule) + " (" + entry.label + ")");
        const RuleTrace library = RunRule(rule, VectorMaths::Library, ActiveCpuPath());
        const RuleTrace portable = RunRule(rule, VectorMaths::Portable, CpuPath::Baseline);
        const bool wolfe = entry.variant == PerceptualWolfe;
        int64_t& most = wolfe ? mostWolfe : mostExact;
        mostExact =
            std::max({mostExact, ExpectClose(library.bands, portable.bands, 0.0, 2, "bands"),
                      ExpectClose(library.memory, portable.memory, 0.0, 2, "memory")});
        most = std::max({most,
                         ExpectClose(library.binGain, portable.binGain,
                                     wolfe ? thresholdShift : 0.0, 2, "bin gains"),
                         ExpectClose(library.power, portable.power,
                                     wolfe ? 2.0 * thresholdShift : 0.0, 2, "powers")});
        if (CpuHasAvx2()) {
            const std::vector<float> narrow = portable.All();
            const std::vector<float> wide =
                RunRule(rule, VectorMaths::Portable, CpuPath::Avx2).All();
            ASSERT_EQ(narrow.size(), wide.size());
            EXPECT_EQ(0, std::memcmp(narrow.data(), wide.data(), narrow.size() * sizeof(float)))
                << "the portable maths part the baseline and AVX2 copies";
        }
    }
    RecordProperty("max_ulp_rule_outputs", std::to_string(mostExact));
    RecordProperty("max_ulp_wolfe_gains_and_powers", std::to_string(mostWolfe));
}
#endif

// A build without the library runs on the portable maths and refuses the library.
TEST(PortableVectorMaths, LibraryIsForcedOnlyWhereBuilt) {
#if ZR_HAVE_SLEEF
    EXPECT_TRUE(ForceVectorMaths(VectorMaths::Library));
#else
    EXPECT_FALSE(ForceVectorMaths(VectorMaths::Library));
#endif
    EXPECT_TRUE(ForceVectorMaths(VectorMaths::Portable));
    ClearForcedVectorMaths();
}
