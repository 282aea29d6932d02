// Reference log-likelihoods and gradients of the one-node likelihood
// fixtures under tests/fixtures/lik/: for each folder the total
// log-likelihood (weights 1) and its gradient by the model parameters in
// the order of the STARTING VALUES entries, at three parameter vectors:
// (a) near the values that generated the data, (b) another ordinary point,
// (c) a point that drives the linear predictors far into the tails.
// The numbers are exact values at 17 significant digits, computed
// independently in 80-digit arithmetic by tests/oracles/lik_oracle.py.
// Regenerate from the repository root with
//     python3 tests/oracles/lik_oracle.py --header > tests/estimate/likref.h
#pragma once

#include <array>

namespace kez::likref {

inline constexpr int maxpar = 6;

struct LikRef {
    const char* folder;  // under tests/fixtures/lik/
    int npar;            // number of parameters (STARTING VALUES entries)
    double theta[3][maxpar];  // vectors (a), (b), (c)
    double lnl[3];            // total log-likelihood at each vector
    double grad[3][maxpar];   // gradient by the parameters at each vector
};

// logit: parameters 1 b0, 2 g1, 3 g2.
// LOGIT MODEL. P(y=1) = F(b0 + g1 x1 + g2 x2), F logistic. (c): predictors in [-41, 39].
inline constexpr LikRef logit{
    "logit", 3,
    {{-0.5, 1.05, 0.75},
     {0.3, -0.4, 1.5},
     {-0.5, 15.8, -1.0}},
    {-171.58686038196692, -271.56528837983434, -841.70809916024350},
    {{10.882858259526485, 3.8622735594662803, 3.6553301675542186},
     {-61.964752133187392, 88.803721666133011, -33.940597196137749},
     {8.8019477438603147, -50.511998468312710, 13.711260348233578}}};

// probit: parameters 1 b0, 2 g1, 3 g2.
// PROBIT MODEL, implicit N(0,1) residual. P(y=1) = Phi(b0 + g1 x1 + g2 x2).
// (c): predictors in [-35.15, 34.075] (Phi stays a normal double).
inline constexpr LikRef probit{
    "probit", 3,
    {{-0.55, 0.9, 0.85},
     {0.3, -0.4, 1.5},
     {0.35, 14.2, -0.5}},
    {-150.50724888496075, -380.38470101462701, -3123.7596982872207},
    {{19.060669843710058, 10.615803093629358, 7.1359071240762099},
     {-186.62302859167935, 203.17032039651952, -127.12344018898236},
     {-24.362731080660338, -406.74732442330238, 177.85806945725444}}};

// ologit: parameters 1 c1, 2 c2, 3 c3, 4 g1, 5 g2.
// ORDERED LOGIT MODEL, THRESHOLDS = cuts (INCREASING VECTOR, parameters 1-3 =
// c1 < c2 < c3), no intercept, eta = g1 x1 + g2 x2. OUTCOMES = ylo yhi:
// P = F(c_yhi - eta) - F(c_ylo - eta) with c_0 = -inf, c_4 = +inf; category k
// is (k, k+1), some records carry a range (k, k+2). (c): eta in [-3, 40]; the
// negative side stays small because F(u - eta) - F(l - eta) of two finite
// thresholds cancels when both are near 1.
inline constexpr LikRef ologit{
    "ologit", 5,
    {{0.1, 1.05, 1.9, 0.95, -0.65},
     {-0.5, 0.25, 1.25, 0.5, 0.2},
     {-1.0, 0.0, 1.5, 16.0, -4.0}},
    {-376.19390185885956, -388.02087063941718, -3317.3915263597745},
    {{-14.082774809182918, -33.129550535868970, 29.865383535913878, 21.171093562090867, 14.857304924548212},
     {-8.2863780440372110, 16.163901852542273, 30.002208726711497, -26.955789567752675, -33.037481279935440},
     {33.454817255258710, 64.388310317952055, 90.484749496442049, -229.29472587673473, -96.629587590582518}}};

// oprobit: parameters 1 c1, 2 c2, 3 c3, 4 g1, 5 g2.
// ORDERED PROBIT MODEL, thresholds as ologit (parameters 1-3), implicit N(0,1)
// residual, Phi in place of F. (c): eta in [-35, 34.5], every finite bound
// within 36.5 of eta (Phi stays a normal double).
inline constexpr LikRef oprobit{
    "oprobit", 5,
    {{-0.95, 0.05, 1.1, 0.85, -0.85},
     {-1.5, -0.25, 0.5, 0.4, 0.3},
     {-1.0, 0.0, 1.5, 13.8, -0.5}},
    {-244.56227714426648, -441.72629141999224, -11241.931743064551},
    {{11.448106116660157, -6.7469965374673264, -23.616052446160326, 38.763430355908956, 7.6585439928172054},
     {191.33149896050362, 12.056368161722712, 19.790708907389339, 257.31922587669244, -174.99413675706560},
     {-232.01037857648640, 33.232581981686576, 381.88409473081592, -1653.7163941306655, -266.04130477028678}}};

// binom_logit: parameters 1 b0, 2 g1, 3 g2.
// BINOMIAL MODEL, PROBABILITY = LOGISTIC(...): log C(n,k) + k log p +
// (n-k) log(1-p), p = F(b0 + g1 x1 + g2 x2). (c): predictors in [-40, 40].
inline constexpr LikRef binom_logit{
    "binom_logit", 3,
    {{-0.25, 0.85, 0.65},
     {0.4, -0.3, -0.2},
     {0.5, 15.8, -1.0}},
    {-332.16529682087919, -796.22384594111347, -5092.2267098455185},
    {{-36.752533610488000, 18.442671676243383, -14.165686765512887},
     {-126.92523264494618, 779.68088568261273, -6.7589744018362025},
     {-45.660674935618708, -339.93425136292267, 16.875426980561257}}};

// binom_probit: parameters 1 b0, 2 g1, 3 g2.
// BINOMIAL MODEL, PROBABILITY = NORMPROB(...): p = Phi(b0 + g1 x1 + g2 x2).
// (c): predictors in [-36.5, 3]; the upper side stays small because log(1-p)
// is formed from p itself.
inline constexpr LikRef binom_probit{
    "binom_probit", 3,
    {{-0.45, 0.55, -0.35},
     {0.2, -0.3, 0.1},
     {3.0, -15.6, -0.5}},
    {-386.10858106684766, -573.34422583572352, -189673.36734351384},
    {{-28.847803110127559, -30.980432129402302, -29.349064396103350},
     {181.45239193168252, 582.56753587572887, -8.1362358891725541},
     {14382.566113301445, 26641.248839932992, 6261.1934861295609}}};

// binom_linear: parameters 1 b0, 2 g1, 3 g2.
// BINOMIAL MODEL, PROBABILITY = LINEAR(...): p = b0 + g1 x1 + g2 x2 with x1, x2
// in [0, 1]. (c): p in [0.0009, 0.99995].
inline constexpr LikRef binom_linear{
    "binom_linear", 3,
    {{0.21, 0.48, 0.22},
     {0.3, 0.3, 0.1},
     {0.9999, -0.999, 0.00005}},
    {-361.66289484975647, -382.75081809247674, -1876.6114449243993},
    {{-100.70997193543442, -43.175902812486155, -72.358118193651424},
     {267.86255749265923, 255.21541506776282, 193.74614791828360},
     {-646899.03656659370, 80850.999269527589, -217539.50725926951}}};

// negbin: parameters 1 a0, 2 a1, 3 b0, 4 g1, 5 g2.
// NEGATIVE BINOMIAL MODEL, EXPOSURE = t, DISPERSION = EXP(PAR a0 + PAR a1 * x2),
// INCIDENCE = EXP(PAR b0 + REGSET x). Parameters 1-2 enter the dispersion
// a = exp(a0 + a1 x2) (variance mu + a mu^2, size 1/a); mu = t exp(b0 + g1 x1
// + g2 x2); lgamma(y+1/a) - lgamma(1/a) - lgamma(y+1) - (1/a) log(1 + a mu)
// + y log(a mu / (1 + a mu)). (c): incidence predictors in [-39.5, 39.5].
inline constexpr LikRef negbin{
    "negbin", 5,
    {{-0.45, 0.25, 0.38, 0.47, -0.43},
     {0.3, -0.6, -0.2, 0.9, 0.3},
     {1.5, -3.0, 0.5, 15.6, -1.0}},
    {-638.00679574985051, -673.49525260156501, -9139.6608676079014},
    {{10.733452175119518, 1.9925550574342547, -36.508403474262919, 28.598408420339347, -12.478570217212923},
     {8.0786740738930503, 22.174705959167723, -7.6534566343660127, -123.50228284890581, -36.286701308088750},
     {5727.6333547049606, 5392.8384792460062, -126.19247812265444, -615.02121208239799, -208.59165255758479}}};

// negbin_disp: parameters 1 a0, 2 a1, 3 b0, 4 g1, 5 g2.
// NEGATIVE BINOMIAL MODEL, EXPOSURE = t, DISPERSION = PAR a0 + PAR a1 * x2
// (no EXP: the dispersion is its own linear predictor, which must stay above
// 0), INCIDENCE = EXP(PAR b0 + REGSET x). Parameters 1-2 give a = a0 + a1 x2;
// otherwise as negbin. (c): a in {0.05, 2.05}, incidence predictors in
// [-39.5, 39.5].
inline constexpr LikRef negbin_disp{
    "negbin_disp", 5,
    {{0.5, 0.35, 0.18, 0.47, -0.43},
     {1.2, -0.5, -0.2, 0.9, 0.3},
     {0.05, 2.0, 0.5, 15.6, -1.0}},
    {-646.38233572849474, -715.93945630182631, -30810.229766769719},
    {{12.553072265238503, 9.7429777445816500, 29.119466688611891, 20.684092416184842, 9.9677732899285573},
     {47.365961097889750, 60.957706758991442, -16.294836481626516, -182.30851803147310, -50.303660950584696},
     {511953.54046063546, 408.13046885087653, -1292.0330969558429, -2167.0199083851438, 27.502717501369954}}};

// negbin_v1: parameters 1 s0, 2 s1, 3 b0, 4 g1, 5 g2.
// NEGATIVE BINOMIAL MODEL under OPTION VERSION = 1: SCALE = EXP(PAR s0 +
// PAR s1 * x2), PROBABILITY = LOGISTIC(PAR b0 + REGSET x). Parameters 1-2 give
// the size w = exp(s0 + s1 x2), p = F(b0 + g1 x1 + g2 x2): lgamma(y+w) -
// lgamma(w) - lgamma(y+1) + w log p + y log(1-p). (c): predictors in
// [-39.5, 39.5].
inline constexpr LikRef negbin_v1{
    "negbin_v1", 5,
    {{0.65, -0.25, 0.22, 0.38, -0.32},
     {0.0, 0.5, -0.6, 0.2, 0.3},
     {2.0, -3.0, 0.5, 15.6, -1.0}},
    {-542.37076935727322, -553.73300997511654, -14995.106508147077},
    {{21.634826836511431, 27.661350523645775, -24.257092673239571, 40.016854131312767, -25.158518782352163},
     {-13.362842615846490, -9.3290501689487734, 14.602666733962770, 113.47251985702276, 6.7379649203572764},
     {-12098.289186147983, -332.69872408711329, 441.80110787372749, -991.05471482970395, -74.412587069128154}}};

// poisson: parameters 1 b0, 2 g1, 3 g2.
// POISSON MODEL, EXPOSURE = t: y log mu - mu - lgamma(y+1), mu = t exp(b0 +
// g1 x1 + g2 x2). (c): predictors in [-39.5, 39.5].
inline constexpr LikRef poisson{
    "poisson", 3,
    {{0.55, 0.42, -0.38},
     {-0.2, 0.8, 0.5},
     {0.5, 15.6, -1.0}},
    {-454.95336255857049, -575.16371390417669, -7.4231439278645465e+17},
    {{-50.757469377887352, -39.871015187627829, -12.118035347347272},
     {-127.64782072349355, -473.10685949666588, -194.74105128991883},
     {-7.4231439278646142e+17, -1.8341969951799656e+18, -2.5444227866800819e+17}}};

// mnlogit: parameters 1 a0, 2 ga1, 3 ga2, 4 c0, 5 gc1, 6 gc2.
// MULTINOMIAL LOGIT MODEL, OUTCOME = y in {0, 1, 2, 3}; 0 and 3 have no
// equation and form the base.
// MODEL 1 = a0 + ga1 x1 + ga2 x2 (parameters 1-3), MODEL 2 = c0 + gc1 x1 +
// gc2 x2 (parameters 4-6). (c): both equations in [-40, 40].
inline constexpr LikRef mnlogit{
    "mnlogit", 6,
    {{0.25, 0.75, -0.55, -0.25, -0.8, 0.65},
     {-0.5, 0.15, 0.4, 0.6, 0.3, -0.7},
     {0.5, 15.6, -1.0, -0.5, -15.8, 1.0}},
    {-250.65615300579267, -377.84000200094794, -2345.2635572098584},
    {{-5.1552791196963246, -8.2700676274020327, -6.5022463062138425, -2.5414492770029857, 6.7826729994971203, 1.2865407772267745},
     {29.468401498668820, 113.17337042457401, -8.1929730037044423, -8.6051295445033935, -152.53386182631403, 22.668885478451539},
     {-35.218145620569879, -75.895377517062742, -30.933569617795857, -37.727523273198408, 74.038077041317363, -5.5915064826423045}}};

// hazard: parameters 1 k, 2 b0, 3 b1, 4 b2, 5 g1, 6 g2.
// HAZARD MODEL without time marks, DURSPLINE(ORIGIN=0, REF=base) + REGSET x,
// base: NODES = 1 3; INTERCEPT (full effect). Baseline log-hazard k + f(t),
// f(0) = 0 with slope b0 on [0,1], b1 on [1,3], b2 after 3 (parameters 1-4),
// times exp(g1 x1 + g2 x2). Censored spell (c=1, d1=d2): -Lambda(d2); event
// spell: log(exp(-Lambda(d1)) - exp(-Lambda(d2))). (c): predictors in
// [-42, 2]; the log-survivals of event spells stay above -745. Vector (a)
// has the slope b1 = 0 exactly.
inline constexpr LikRef hazard{
    "hazard", 6,
    {{-0.95, 0.35, 0.0, -0.15, 0.38, -0.45},
     {-0.3, -0.2, 0.15, 0.05, 0.1, 0.3},
     {0.6, 0.5, -0.5, 0.3, -16.8, 2.0}},
    {-645.52540693796902, -703.74988165930180, -5328.4195353296115},
    {{-10.099275520364595, -16.644044610564636, -20.646579750511934, -3.9246560869620644, -20.491382182363520, -20.951710466406806},
     {-135.67403375193118, -98.736042960938251, -95.593654032457620, -20.201134337088949, -147.59113944548406, -146.09154594611711},
     {-24.924043295196527, -38.179926884098512, -30.566804353125875, -5.2304377755943582, 300.77418034731393, -140.86307705143201}}};

// hazard_tm: parameters 1 k, 2 b0, 3 b1, 4 g1, 5 g2.
// HAZARD MODEL with TIMEMARKS = tm (level-2 sub-records j = 1..n at tm = j,
// covering (j-1, j]), DURSPLINE(ORIGIN=0, REF=base) + REGSET x (VAR = x1 z),
// base: NODES = 2; INTERCEPT. Log-hazard on (j-1, j]: k + f(t) + g1 x1 +
// g2 z_j, f slopes b0 on [0,2], b1 after 2 (parameters 1-3). Likelihood of
// the spells as in hazard. (c): k + g1 x1 + g2 z in [-40, 2], the extreme
// carried by the spell's fixed x1: within a spell the sub-records' hazards
// differ by at most e^2, since log(S(d1) - S(d2)) is formed from the two
// cumulative log-survivals, whose difference loses digits when the window's
// hazard is far below the hazard before it.
inline constexpr LikRef hazard_tm{
    "hazard_tm", 5,
    {{-0.75, 0.25, -0.15, 0.45, 0.65},
     {-0.2, -0.3, 0.1, -0.4, 0.2},
     {-19.0, 0.3, -0.2, 20.0, 1.0}},
    {-480.41516829522792, -517.39489283878043, -3053.1759029237901},
    {{-12.494014168771625, -15.951978110321252, -0.48479223853347782, 6.1533089926492714, -10.243147703061057},
     {-49.632664215241093, -16.298359265899685, -1.2265222640377473, 63.140041257434810, 18.910548706423153},
     {126.32006570917943, 93.418329752517707, 5.3179739585507320, -22.617158946896748, 7.4710798513164763}}};

inline constexpr std::array<const LikRef*, 14> all{
    &logit, &probit, &ologit, &oprobit, &binom_logit, &binom_probit, &binom_linear, &negbin, &negbin_disp, &negbin_v1, &poisson, &mnlogit, &hazard, &hazard_tm};

}  // namespace kez::likref
