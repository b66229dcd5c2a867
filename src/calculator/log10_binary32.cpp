#include "log10_binary32.hpp"

#include <bit>
#include <cstdint>
#include <limits>

#include "binary32_arithmetic.hpp"

// log10 of a binary32 argument, correctly rounded, in the way of the CORE-MATH functions:
// a reduction to a small r, a fast evaluation in double whose error bound is stated, and a
// test whether that bound could change the binary32 rounding. Only the few arguments
// whose logarithm lies that close to a midpoint between two binary32 values take the slow
// path, a double-double evaluation with a far smaller bound. No rounding is ever left to
// chance: the tests compare every positive binary32 argument with MPFR.
//
// Everything is plain double arithmetic, rounded to nearest, and the build forbids fused
// multiply-adds, so every bound below holds as written on every machine. Every constant
// comes from tools/log10_tables.c, which computes it with MPFR and rounds it once.
//
// Step 1, the reduction: x = 2^k · z, the bit pattern of z in [reduction_offset,
// reduction_offset + 2^23), so z lies in [0.70117, 1.40234). Bin i of that range (2^16 bit
// patterns) has c, the binary32 value nearest to the reciprocal of its midpoint, so
//   log10(x) = k·log10(2) - log10(c) + log10(1 + r),  r = z·c - 1,  |r| < 2^-8.
// z and c have 24 significant bits each, so z·c is exact in double, and z·c - 1 is exact
// (Sterbenz), so r carries no error. Bin 76 holds 1.0 and its c is 1: near x = 1 no table
// term cancels against log10(1 + r), and the result keeps its relative accuracy however
// small it is.

namespace {

struct reduction_entry {
  double c;
  // -log10(c) = minus_log10_c_high + minus_log10_c_low, each rounded to nearest.
  double minus_log10_c_high;
  double minus_log10_c_low;
};

constexpr std::uint32_t reduction_offset = 0x3f338000u;

constexpr reduction_entry reduction_table[128] = {
    {0x1.6c16c2p+0, -0x1.39470260ea7fap-3, 0x1.f65e814157b04p-58},
    {0x1.6a13cep+0, -0x1.34598a00ace24p-3, -0x1.a55bac6116d75p-57},
    {0x1.681682p+0, -0x1.2f7303468985p-3, 0x1.b07a2b199085cp-58},
    {0x1.661ec6p+0, -0x1.2a935a0bf7efcp-3, 0x1.ae3b11d8ddb68p-57},
    {0x1.642c86p+0, -0x1.25ba832ba24e7p-3, 0x1.789a866276856p-57},
    {0x1.623fa8p+0, -0x1.20e863a98e3e9p-3, -0x1.e4f5a42773904p-58},
    {0x1.605816p+0, -0x1.1c1ce987764edp-3, -0x1.999d65fe75301p-59},
    {0x1.5e75bcp+0, -0x1.175806f531084p-3, -0x1.8facf65e7bef5p-59},
    {0x1.5c9882p+0, -0x1.1299a322bb037p-3, -0x1.d720026104b36p-58},
    {0x1.5ac056p+0, -0x1.0de1b39fac1fcp-3, 0x1.3e349c5fa73f3p-57},
    {0x1.58ed24p+0, -0x1.09302820e184cp-3, 0x1.70fe45996abbp-57},
    {0x1.571ed4p+0, -0x1.0484e52d09c92p-3, 0x1.39c40241cb617p-57},
    {0x1.555556p+0, -0x1.ffbfc63536e2p-4, 0x1.137f6a097ea0ep-59},
    {0x1.539094p+0, -0x1.f68213db56769p-4, 0x1.df26179627c7ap-62},
    {0x1.51d07ep+0, -0x1.ed50a10d33d12p-4, 0x1.c07e3e3d6ae0cp-58},
    {0x1.501502p+0, -0x1.e42b4fb9eb498p-4, 0x1.a6bca1f65e409p-58},
    {0x1.4e5e0ap+0, -0x1.db11eb12ee2b1p-4, 0x1.d0d53dabfd92bp-58},
    {0x1.4cab88p+0, -0x1.d204672937979p-4, 0x1.6113599a5ca1fp-65},
    {0x1.4afd6ap+0, -0x1.c902a1829996p-4, -0x1.da8d206fc7f76p-60},
    {0x1.49539ep+0, -0x1.c00c76277e552p-4, 0x1.afa49affe5b47p-58},
    {0x1.47ae14p+0, -0x1.b721ca7c01f3bp-4, -0x1.4c8570d4225f9p-61},
    {0x1.460cbcp+0, -0x1.ae428299ba4b2p-4, 0x1.84aea42dce087p-59},
    {0x1.446f86p+0, -0x1.a56e814d729bdp-4, 0x1.d9f7007fc3708p-58},
    {0x1.42d662p+0, -0x1.9ca5a814f58fp-4, 0x1.cb1bf92ba49cbp-58},
    {0x1.414142p+0, -0x1.93e7e22ff82bep-4, -0x1.799dd5ff19bdep-59},
    {0x1.3fb014p+0, -0x1.8b35038091a09p-4, 0x1.d7228f195f26dp-58},
    {0x1.3e22ccp+0, -0x1.828cffe88cf01p-4, 0x1.cb876f2fea898p-58},
    {0x1.3c995ap+0, -0x1.79efb3e809075p-4, -0x1.67595fa28fda3p-58},
    {0x1.3b13b2p+0, -0x1.715d113b32e9bp-4, 0x1.40e3fd30f5887p-59},
    {0x1.3991c2p+0, -0x1.68d4e6a887ffdp-4, 0x1.1c5630ee8cdffp-60},
    {0x1.381382p+0, -0x1.60573a622f14p-4, -0x1.5c3dff0bedf6dp-58},
    {0x1.3698ep+0, -0x1.57e3d8d40631ap-4, -0x1.21284667a25f1p-59},
    {0x1.3521dp+0, -0x1.4f7aaf58746c1p-4, 0x1.f8de4140ae668p-58},
    {0x1.33ae46p+0, -0x1.471baa56b01fp-4, -0x1.25ae46fde983fp-58},
    {0x1.323e34p+0, -0x1.3ec6a9a3012ccp-4, 0x1.8e7f41a153aacp-59},
    {0x1.30d19p+0, -0x1.367ba33b739bdp-4, -0x1.c753b697ea82bp-62},
    {0x1.2f684cp+0, -0x1.2e3a74e9d3d98p-4, -0x1.25657adbc1772p-58},
    {0x1.2e025cp+0, -0x1.2603070e5a7d1p-4, 0x1.470d8beb169dbp-59},
    {0x1.2c9fb4p+0, -0x1.1dd5410dfaf75p-4, -0x1.cdfe08e5acbaep-59},
    {0x1.2b404ap+0, -0x1.15b115346b33cp-4, 0x1.d9b8397aaf483p-61},
    {0x1.29e412p+0, -0x1.0d96691549b5dp-4, -0x1.6a6ef3f8a10f4p-60},
    {0x1.288b02p+0, -0x1.05852d43d9f1p-4, 0x1.b7bd1b8f26345p-60},
    {0x1.27350cp+0, -0x1.fafa72ded3fcdp-5, -0x1.ed0e950c82906p-59},
    {0x1.25e228p+0, -0x1.eafd10bd33bbbp-5, 0x1.d200bac127277p-60},
    {0x1.24924ap+0, -0x1.db11f7e2b8e35p-5, 0x1.b668fc1bf37a1p-59},
    {0x1.234568p+0, -0x1.cb390272e0fcep-5, 0x1.8c05249d3dad5p-60},
    {0x1.21fb78p+0, -0x1.bb7208f38675ap-5, -0x1.40739c386b97cp-59},
    {0x1.20b47p+0, -0x1.abbce24a5d777p-5, 0x1.59af39cf6524bp-61},
    {0x1.1f7048p+0, -0x1.9c197c7bb88eap-5, -0x1.4730509feab58p-59},
    {0x1.1e2ef4p+0, -0x1.8c87929c0b5f9p-5, -0x1.a29f9f20b6205p-59},
    {0x1.1cf06ap+0, -0x1.7d06f6a20fdb5p-5, 0x1.bb0bb19960e53p-59},
    {0x1.1bb4a4p+0, -0x1.6d97ab040eeaep-5, 0x1.f36461b1a7d2p-59},
    {0x1.1a7b96p+0, -0x1.5e3965d98d50ap-5, -0x1.91959bd268035p-61},
    {0x1.194538p+0, -0x1.4eec0db52b06bp-5, 0x1.af8bc01c79f5dp-59},
    {0x1.181182p+0, -0x1.3faf87e87152dp-5, -0x1.edee977c067fap-59},
    {0x1.16e068p+0, -0x1.3083857a230c4p-5, 0x1.2b058b09e60f7p-59},
    {0x1.15b1e6p+0, -0x1.21681bcbba0d9p-5, 0x1.e4e7d1b8afc8bp-59},
    {0x1.1485fp+0, -0x1.125cf8e8401bbp-5, 0x1.07a79e4f9a1bdp-60},
    {0x1.135c82p+0, -0x1.0362300fd26ccp-5, 0x1.4418c6c1b182fp-59},
    {0x1.12358ep+0, -0x1.e8eea4adc087p-6, -0x1.13824f15fe6a9p-61},
    {0x1.111112p+0, -0x1.cb39151f97a59p-6, -0x1.2e81c7307667bp-60},
    {0x1.0fef02p+0, -0x1.ada3016d87e4dp-6, 0x1.00bcfbdcc4467p-60},
    {0x1.0ecf56p+0, -0x1.902c1e4b17f28p-6, 0x1.b9b6000247685p-60},
    {0x1.0db20ap+0, -0x1.72d4874f4d822p-6, 0x1.9c938546ca6aep-60},
    {0x1.0c9714p+0, -0x1.559bb831a8cb9p-6, -0x1.51ac6b6587c24p-60},
    {0x1.0b7e6ep+0, -0x1.3881938641853p-6, -0x1.8f2feecd19be5p-62},
    {0x1.0a681p+0, -0x1.1b85c4a521a84p-6, 0x1.88df0c0738d2ap-60},
    {0x1.0953f4p+0, -0x1.fd5053acb4c6cp-7, 0x1.d032637c0be68p-62},
    {0x1.08421p+0, -0x1.c3d067ac09a7fp-7, -0x1.0451ff1f39dfdp-68},
    {0x1.07326p+0, -0x1.8a8be3fcc349fp-7, -0x1.18daeac9fec58p-61},
    {0x1.0624dep+0, -0x1.518278c1d4031p-7, 0x1.81349e9a5e3p-62},
    {0x1.05198p+0, -0x1.18b2f858a6c74p-7, -0x1.24ce687bb0b22p-62},
    {0x1.041042p+0, -0x1.c03aec62dac3p-8, -0x1.bc42bca0516e8p-63},
    {0x1.03091cp+0, -0x1.4f824fd62bb29p-8, 0x1.8c741339730f4p-62},
    {0x1.020408p+0, -0x1.be76af91f7713p-9, 0x1.c9a8141e340bdp-65},
    {0x1.010102p+0, -0x1.bd985b161ae0ap-10, -0x1.87cec49b5e3bcp-64},
    {0x1p+0, 0x0p+0, 0x0p+0},
    {0x1.fc07fp-1, 0x1.bafd5507dc5d7p-9, -0x1.c0dc39098c029p-63},
    {0x1.f81f82p-1, 0x1.b9476893155fap-8, -0x1.6b2bdc77c137fp-64},
    {0x1.f4465ap-1, 0x1.49b0820a01f2p-7, 0x1.e87bb906d47dcp-63},
    {0x1.f07c2p-1, 0x1.b5e8ed1f986adp-7, -0x1.866b1d638b27ep-62},
    {0x1.ecc07cp-1, 0x1.10a82eca6eddp-6, 0x1.b71a7d57d0271p-60},
    {0x1.e9131ap-1, 0x1.45f5008834d47p-6, -0x1.9e6af2f3ab9ffp-60},
    {0x1.e573acp-1, 0x1.7adc46341a8bp-6, 0x1.6a82b681d750dp-61},
    {0x1.e1e1e2p-1, 0x1.af5f90f356afbp-6, 0x1.7953536bd121fp-60},
    {0x1.de5d6ep-1, 0x1.e3806e7cd6b2p-6, -0x1.3c88d81b74e77p-62},
    {0x1.dae608p-1, 0x1.0ba01629a4c56p-5, 0x1.3118b9305c37cp-60},
    {0x1.d77b66p-1, 0x1.255026bdd086bp-5, 0x1.fb81f83a403c8p-64},
    {0x1.d41d42p-1, 0x1.3ed1184cd47d6p-5, 0x1.0385870032f5ep-60},
    {0x1.d0cb58p-1, 0x1.5823964d41f14p-5, -0x1.f03b83676ac0cp-60},
    {0x1.cd8568p-1, 0x1.7148387f9de59p-5, -0x1.d4a4d3eafa385p-59},
    {0x1.ca4b3p-1, 0x1.8a3fb08698097p-5, 0x1.b51dc551e11c1p-60},
    {0x1.c71c72p-1, 0x1.a30a9ba3e74d6p-5, 0x1.6150eca0d9396p-59},
    {0x1.c3f8fp-1, 0x1.bba9a1373bb0fp-5, 0x1.d380a35d55d55p-61},
    {0x1.c0e07p-1, 0x1.d41d5321b27cbp-5, -0x1.f12ac68f2e933p-59},
    {0x1.bdd2b8p-1, 0x1.ec664cb251a9p-5, -0x1.a8334199b0d44p-59},
    {0x1.bacf92p-1, 0x1.0242894c5d81dp-4, -0x1.2079595a13346p-58},
    {0x1.b7d6c4p-1, 0x1.0e3d294d17fe8p-4, 0x1.d09e246b18baap-60},
    {0x1.b4e81cp-1, 0x1.1a2341825701dp-4, -0x1.c6f0c5ac8280ep-58},
    {0x1.b20364p-1, 0x1.25f5217a810fbp-4, 0x1.a890ffd220b53p-59},
    {0x1.af286cp-1, 0x1.31b3047deb38ep-4, 0x1.3275c8dc38b91p-58},
    {0x1.ac5702p-1, 0x1.3d5d3200e3952p-4, 0x1.8dce5d241af4p-58},
    {0x1.a98ef6p-1, 0x1.48f3ed39c00adp-4, -0x1.303fddfafe033p-58},
    {0x1.a6d01ap-1, 0x1.547774e411576p-4, 0x1.3235a5b0a2b26p-61},
    {0x1.a41a42p-1, 0x1.5fe803038e94dp-4, -0x1.7f4ec9e82263ep-59},
    {0x1.a16d4p-1, 0x1.6b45ddb2867b8p-4, -0x1.519e7b34ff83ep-58},
    {0x1.9ec8eap-1, 0x1.76913db3dc753p-4, -0x1.bf3b44c89f2dap-59},
    {0x1.9c2d14p-1, 0x1.81ca67d4c30fdp-4, 0x1.8fc6abe042a87p-65},
    {0x1.99999ap-1, 0x1.8cf181cbaccfbp-4, -0x1.24cfa288955eap-60},
    {0x1.970e5p-1, 0x1.9806d71564834p-4, 0x1.bc9ba740dcf4dp-58},
    {0x1.948b1p-1, 0x1.a30a9c824326p-4, 0x1.ad5d355b44607p-61},
    {0x1.920fb4p-1, 0x1.adfd09f84ae61p-4, -0x1.e928f573c688bp-58},
    {0x1.8f9c18p-1, 0x1.b8de51927f163p-4, -0x1.c7ba4bd203b79p-58},
    {0x1.8d3018p-1, 0x1.c3aea856cd49bp-4, 0x1.0075648901bf6p-58},
    {0x1.8acb9p-1, 0x1.ce6e463c2f17p-4, -0x1.cd0d6c2d11c4ep-58},
    {0x1.886e6p-1, 0x1.d91d540edf5fcp-4, 0x1.886926032804fp-58},
    {0x1.861862p-1, 0x1.e3bc1884fc029p-4, 0x1.d3af0ca58a269p-59},
    {0x1.83c978p-1, 0x1.ee4ab8dbee655p-4, -0x1.a015651d7e967p-58},
    {0x1.818182p-1, 0x1.f8c965ecb700bp-4, -0x1.07ee39baf622bp-58},
    {0x1.7f406p-1, 0x1.019c29971d5c2p-3, -0x1.a443836465abdp-57},
    {0x1.7d05f4p-1, 0x1.06cbd6b203319p-3, 0x1.500e1ec7c3677p-59},
    {0x1.7ad22p-1, 0x1.0bf3d1e10607p-3, 0x1.f85b6a0a41624p-63},
    {0x1.78a4c8p-1, 0x1.11142f3fa82bap-3, -0x1.6b90c8f9917eap-57},
    {0x1.767dcep-1, 0x1.162d08ca9bd4cp-3, 0x1.c53b3063f6c6cp-60},
    {0x1.745d18p-1, 0x1.1b3e702fdd46dp-3, -0x1.e12c6055054f5p-57},
    {0x1.724288p-1, 0x1.204881c31cfc6p-3, 0x1.3614298e079e1p-60},
    {0x1.702e06p-1, 0x1.254b4c9d08aeep-3, -0x1.56ca44a66a1b6p-57},
    {0x1.6e1f76p-1, 0x1.2a46ea8040759p-3, 0x1.1aeab59b68cddp-58},
};

// log10(2) = log10_2_a + log10_2_b + O(2^-107): log10_2_a has 45 significant bits, so
// k·log10_2_a is exact for every k of a binary32 argument (|k| <= 150 < 2^8).
constexpr double log10_2_a = 0x1.34413509f7ap-2;
constexpr double log10_2_b = -0x1.0cee0ed4ca7e9p-54;

// Step 2, the fast path. log10(1 + r) = sum of (-1)^(n+1) r^n / (n ln 10): the terms past
// n = 7 add at most |r|^7 / 8 < 2^-59 relative, and each coefficient is rounded once.
constexpr double fast_coefficient1 = 0x1.bcb7b1526e50ep-2;
constexpr double fast_coefficient2 = -0x1.bcb7b1526e50ep-3;
constexpr double fast_coefficient3 = 0x1.287a7636f435fp-3;
constexpr double fast_coefficient4 = -0x1.bcb7b1526e50ep-4;
constexpr double fast_coefficient5 = 0x1.63c62775250d8p-4;
constexpr double fast_coefficient6 = -0x1.287a7636f435fp-4;
constexpr double fast_coefficient7 = 0x1.fc3fa615105c7p-5;

// The error of the fast evaluation y is under 2^-49 |y|. The polynomial p carries under
// 4.1·2^-53 relative error from its roundings (the first coefficient, the sum of the first
// pair, the outer sum and the last product; the other terms are 2^-8 smaller) and 2^-59
// from the truncation, so under 2^-50.9 |p|, and |p| < 2^-9.2. Then:
// - k = 0, bin 76: y = p.
// - k = 0, another bin: the table value's rounding (2^-53 of it), p's error and the last
//   sum's rounding (2^-53 |y|). |table value| + |p| is at most 3.006 |y|, in bin 75, where
//   |log10(x)| >= -log10(1 - 2^-9); so the error is under (3.006·2^-50.9 + 2^-53) |y|, less
//   than 2^-49.1 |y|.
// - k != 0: |log10(x)| > log10(2) - log10(1.40234) > 0.1468. k·log10_2_a is exact; the
//   table value's rounding (2^-56), the first sum's (2^-53 of |y| + |p|), p's error, the
//   inner sum's (2^-62) and the last sum's (2^-53 |y|) add up to under 2^-51.3 |y|.
// Measured against MPFR on every 509th positive binary32 value and every argument of bins
// 73 to 79 with k = 0, the largest error is 2^-51.4 |y|. The rounding test widens the bound
// to 2^-48 |y|, which also covers the roundings of y ± margin.
constexpr double fast_margin = 0x1p-48;

// Step 3, the slow path, in double-double arithmetic (Dekker's products, Knuth's sums):
// its error is below 2^-72 |y|, dominated by the tail of the series evaluated in double
// (|r|^4 / 4 < 2^-34 with a relative error under 2^-50, against |ln(1 + r)| > |r| / 1.01
// and, as above, at most 3.006 |y| from |table value| + |p|); the double-double
// operations add about 2^-100. Measured as above, the largest error is 2^-77.6 |y|. The
// rounding test uses 2^-70: the walk over every binary32 argument finds none whose
// logarithm comes nearer a midpoint than 2^-55.8 |y| (log10(0x1.4d83bap+70)).
constexpr double slow_margin = 0x1p-70;

// 1/ln(10) and 1/3 as double-double values.
constexpr double inverse_ln10_high = 0x1.bcb7b1526e50ep-2;
constexpr double inverse_ln10_low = 0x1.95355baaafad3p-57;
constexpr double third_high = 0x1.5555555555555p-2;
constexpr double third_low = 0x1.5555555555555p-56;

struct double_double {
  double high;
  double low;
};

// a + b exactly, for any a and b (Knuth).
double_double two_sum(double a, double b) {
  const double sum = a + b;
  const double b_part = sum - a;
  const double a_part = sum - b_part;
  return {sum, (a - a_part) + (b - b_part)};
}

// a + b exactly, when |a| >= |b| or a is 0 (Dekker).
double_double fast_two_sum(double a, double b) {
  const double sum = a + b;
  return {sum, b - (sum - a)};
}

// a split into two halves of at most 26 significant bits each (Veltkamp), so that their
// products are exact without a fused multiply-add.
double_double split(double a) {
  constexpr double splitter = 0x1p27 + 1.0;
  const double scaled = splitter * a;
  const double high = scaled - (scaled - a);
  return {high, a - high};
}

// a·b exactly (Dekker).
double_double two_product(double a, double b) {
  const double product = a * b;
  const double_double a_halves = split(a);
  const double_double b_halves = split(b);
  const double error = (((a_halves.high * b_halves.high - product) + a_halves.high * b_halves.low) +
                        a_halves.low * b_halves.high) +
                       a_halves.low * b_halves.low;
  return {product, error};
}

double_double add(double_double a, double_double b) {
  const double_double sum = two_sum(a.high, b.high);
  return fast_two_sum(sum.high, sum.low + (a.low + b.low));
}

double_double multiply(double_double a, double_double b) {
  const double_double product = two_product(a.high, b.high);
  return fast_two_sum(product.high, product.low + (a.high * b.low + a.low * b.high));
}

double magnitude(double value) {
  return value < 0.0 ? -value : value;
}

// The binary32 value nearest to v = y.high + y.low + d, where |d| <= bound. The result is
// only certain when no midpoint between two binary32 values lies within bound of
// y.high + y.low; the slow path's bound is small enough that none does for any argument.
float round_to_binary32(double_double y, double bound) {
  const bool negative = y.high < 0.0;
  if (negative) {
    y = {-y.high, -y.low};
  }
  const float nearest = static_cast<float>(y.high);
  const auto bits = std::bit_cast<std::uint32_t>(nearest);
  const float above = std::bit_cast<float>(bits + 1u);
  const float below = std::bit_cast<float>(bits - 1u);
  // A sum of two binary32 values is exact in double, and so is its half. y.high lies
  // between the two midpoints, within a factor 2 of each, so the differences are exact.
  const double midpoint_above = (static_cast<double>(nearest) + static_cast<double>(above)) * 0.5;
  const double midpoint_below = (static_cast<double>(nearest) + static_cast<double>(below)) * 0.5;
  float result = nearest;
  if ((y.high - midpoint_above) + y.low > bound) {
    result = above;
  } else if ((y.high - midpoint_below) + y.low < -bound) {
    result = below;
  }
  return negative ? -result : result;
}

struct reduced_argument {
  double k;
  const reduction_entry* entry;
  double r;
};

// x positive and finite.
reduced_argument reduce(float x) {
  auto bits = std::bit_cast<std::uint32_t>(x);
  int exponent_adjustment = 0;
  if (bits < 0x00800000u) {
    // A subnormal, made normal by scaling it by 2^23, which is exact. Its significand is
    // shifted until the leading one reaches bit 23, the lowest bit of the exponent field;
    // adding 23 less the shift makes that field 24 less the shift, the exponent of the
    // scaled value. In integers, because a float multiply reads a subnormal as zero where
    // the floating-point environment says so, as the start-up code of -Ofast programs does.
    const int shift = std::countl_zero(bits) - 8;
    bits = (bits << shift) + (static_cast<std::uint32_t>(23 - shift) << 23);
    exponent_adjustment = -23;
  }
  const std::uint32_t shifted = bits - reduction_offset;
  const int k = (static_cast<std::int32_t>(shifted) >> 23) + exponent_adjustment;
  const std::uint32_t bin = (shifted >> 16) & 127u;
  const float z = std::bit_cast<float>(bits - (shifted & 0xff800000u));
  const reduction_entry& entry = reduction_table[bin];
  return {static_cast<double>(k), &entry, static_cast<double>(z) * entry.c - 1.0};
}

double fast_log10(const reduced_argument& reduced) {
  const double r = reduced.r;
  // Estrin's scheme: pairs of terms evaluated side by side, for a shorter chain of
  // dependent operations than Horner's.
  const double square = r * r;
  const double p = r * ((fast_coefficient1 + r * fast_coefficient2) +
                        square * ((fast_coefficient3 + r * fast_coefficient4) +
                                  square * ((fast_coefficient5 + r * fast_coefficient6) +
                                            square * fast_coefficient7)));
  const double high = reduced.k * log10_2_a + reduced.entry->minus_log10_c_high;
  return high + (reduced.k * log10_2_b + p);
}

double_double slow_log10(const reduced_argument& reduced) {
  const double r = reduced.r;
  // ln(1 + r) = r - r^2/2 + r^3/3 + r^4·tail(r), the first three terms in double-double.
  // The tail's coefficients are the quotients as the compiler rounds them, to nearest; the
  // terms past r^13 add less than 2^-100.
  const double_double square = two_product(r, r);
  const double_double cube = multiply(square, {r, 0.0});
  double tail = 1.0 / 13.0;
  tail = tail * r - 1.0 / 12.0;
  tail = tail * r + 1.0 / 11.0;
  tail = tail * r - 1.0 / 10.0;
  tail = tail * r + 1.0 / 9.0;
  tail = tail * r - 1.0 / 8.0;
  tail = tail * r + 1.0 / 7.0;
  tail = tail * r - 1.0 / 6.0;
  tail = tail * r + 1.0 / 5.0;
  tail = tail * r - 1.0 / 4.0;
  double_double natural_log = add({r, 0.0}, {-0.5 * square.high, -0.5 * square.low});
  natural_log = add(natural_log, multiply(cube, {third_high, third_low}));
  natural_log = add(natural_log, {(square.high * square.high) * tail, 0.0});
  const double_double log10_1_plus_r = multiply(natural_log, {inverse_ln10_high, inverse_ln10_low});
  double_double y = add({reduced.k * log10_2_a, 0.0},
                        {reduced.entry->minus_log10_c_high, reduced.entry->minus_log10_c_low});
  y = add(y, {reduced.k * log10_2_b, 0.0});
  return add(y, log10_1_plus_r);
}

// Whether every value within margin·|y| of y rounds to the same binary32 value as y.
// Rounding is monotonic, so the ends of the interval decide for everything between them.
// The rounding of y itself does not wait for the test.
bool rounds_alike(double y, float& rounded) {
  const double margin = magnitude(y) * fast_margin;
  rounded = static_cast<float>(y);
  return static_cast<float>(y - margin) == static_cast<float>(y + margin);
}

}  // namespace

float log10_binary32(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  // Every argument outside (0, largest finite]: zeros, negatives, infinities and NaNs.
  if (bits - 1u >= 0x7f7fffffu) {
    if ((bits << 1) == 0u) {
      return -std::numeric_limits<float>::infinity();
    }
    if (bits == 0x7f800000u || x != x) {
      return x + x;
    }
    return std::numeric_limits<float>::quiet_NaN();
  }
  const reduced_argument reduced = reduce(x);
  float rounded;
  if (rounds_alike(fast_log10(reduced), rounded)) {
    return rounded;
  }
  const double_double y = slow_log10(reduced);
  return round_to_binary32(y, magnitude(y.high) * slow_margin);
}

bool log10_binary32_detail::fast_path_rounds(float x) {
  float rounded;
  return rounds_alike(fast_log10(reduce(x)), rounded);
}
