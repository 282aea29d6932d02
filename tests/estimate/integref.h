// Reference integrated log-likelihoods and gradients of the fixtures under
// tests/fixtures/integ/: for each folder the total log-likelihood (weights
// 1) under the program's quadrature rule (12-point Gauss-Hermite per normal
// dimension, the K mass points of a finite mixture) and its gradient by the
// model parameters in the order of the STARTING VALUES entries, at three
// parameter vectors: (a) near the values that generated the data, (b)
// another ordinary point, (c) large residual standard deviations (3) or
// widely spread mixture points.  The numbers are exact values at 17
// significant digits, computed independently in 60-digit arithmetic, with
// nodes and weights of its own, by tests/oracles/integ_oracle.py.
// Regenerate from the repository root with
//     python3 tests/oracles/integ_oracle.py --header > tests/estimate/integref.h
#pragma once

#include <array>

namespace kez::integref {

inline constexpr int maxpar = 7;

struct IntegRef {
    const char* folder;  // under tests/fixtures/integ/
    int npar;            // number of parameters (STARTING VALUES entries)
    double theta[3][maxpar];  // vectors (a), (b), (c)
    double lnl[3];            // total log-likelihood at each vector
    double grad[3][maxpar];   // gradient by the parameters at each vector
};

// probit: parameters 1 b0, 2 g1, 3 g2, 4 su.
// PROBIT MODEL with a random intercept: P(y=1 | u) = Phi(b0 + g1 x + g2 z + u),
// u ~ N(0, su^2), su = parameter 4 (the standard deviation of the
// one-dimensional NORMAL DISTRIBUTION u), 12 points,
// one draw per observation (INTRES(DRAW=_id, REF=u)).
inline constexpr IntegRef probit{
    "probit", 4,
    {{-0.45, 0.85, 0.65, 0.75},
     {0.3, -0.4, 1.2, 1.3},
     {-0.2, 0.5, 0.3, 3.0}},
    {-399.61255323580226, -713.05904501089676, -553.18850872538437},
    {{-4.0351100614257839, 18.170794801616153, 0.66968157129187217, -6.4855519847554325},
     {-96.430697641366828, 393.16395060919244, -59.160634624326049, 27.817572281665886},
     {-1.0061229158126423, 163.45494482080772, 9.3302409190584472, -92.049006729177779}}};

// logit: parameters 1 b0, 2 g1, 3 g2, 4 su.
// LOGIT MODEL with a random intercept: P(y=1 | u) = F(b0 + g1 x + g2 z + u),
// F logistic, u ~ N(0, su^2), su = parameter 4, 12 points,
// one draw per observation (INTRES(DRAW=_id, REF=u)).
inline constexpr IntegRef logit{
    "logit", 4,
    {{-0.45, 0.85, 0.65, 0.75},
     {0.3, -0.4, 1.2, 1.3},
     {-0.2, 0.5, 0.3, 3.0}},
    {-448.26935040072410, -583.90626070772071, -506.96648594184903},
    {{5.7331265409542948, 7.3566141302182184, 5.8993994097733502, 7.7329023769482370},
     {-61.651773494198855, 151.31305860583239, -35.386532251208306, 23.186151547908291},
     {-3.0828437542780495, 55.878857389824184, 1.5546495329658808, -31.918612775115681}}};

// ologit: parameters 1 c1, 2 c2, 3 c3, 4 g1, 5 g2, 6 su.
// ORDERED LOGIT MODEL, THRESHOLDS = cuts (INCREASING VECTOR, parameters 1-3),
// no intercept: P = F(c_yhi - eta - u) - F(c_ylo - eta - u), eta = g1 x + g2 z,
// c_0 = -inf, c_4 = +inf; u ~ N(0, su^2), su = parameter 6, 12 points,
// one draw per observation (INTRES(DRAW=_id, REF=u)).
inline constexpr IntegRef ologit{
    "ologit", 6,
    {{0.1, 1.05, 1.9, 0.95, -0.65, 0.85},
     {-0.5, 0.25, 1.25, 0.5, 0.2, 1.4},
     {-1.0, 0.0, 1.5, 0.8, -0.5, 3.0}},
    {-890.74328274630905, -927.09421876914142, -949.40429227821359},
    {{-1.8443568243114126, -26.449119363158387, 17.745656267736044, 29.418785705910680, 4.7629572733750237, 13.316591970545827},
     {-30.632243426007183, 43.093479961092381, 17.293456280590681, 22.213317722830757, -29.312276762371740, -13.499936144578122},
     {-8.1402796323760734, 37.656058808711493, -13.718945954884098, 29.727945678922673, -8.7244237637032985, -30.642416558435800}}};

// poisson: parameters 1 b0, 2 g1, 3 g2, 4 su.
// POISSON MODEL, EXPOSURE = t: y log mu - mu - lgamma(y+1), mu = t exp(b0 +
// g1 x + g2 z + u), u ~ N(0, su^2), su = parameter 4, 12 points,
// one draw per observation (INTRES(DRAW=_id, REF=u)).
inline constexpr IntegRef poisson{
    "poisson", 4,
    {{0.25, 0.5, -0.35, 0.65},
     {-0.2, 0.8, 0.5, 0.3},
     {0.1, 0.3, -0.2, 3.0}},
    {-1570.1362042233835, -1863.4566491060629, -2433.9970793546694},
    {{31.498670197158450, -45.949437547602147, -20.270379886844888, 81.391129007040766},
     {6.2073551141438888, -606.52250002207214, -269.60076525821624, 1158.3941292104293},
     {-727.98532922167721, 61.723492031587770, -231.50259251578676, -805.87500445536280}}};

// negbin: parameters 1 a0, 2 b0, 3 g1, 4 g2, 5 su.
// NEGATIVE BINOMIAL MODEL, EXPOSURE = t, DISPERSION = EXP(PAR a0), INCIDENCE =
// EXP(PAR b0 + REGSET x + INTRES(...)): a = exp(a0) (parameter 1), mu = t exp(b0
// + g1 x + g2 z + u); lgamma(y+1/a) - lgamma(1/a) - lgamma(y+1) - (1/a) log(1 +
// a mu) + y log(a mu / (1 + a mu)); u ~ N(0, su^2), su = parameter 5, 12 points,
// one draw per observation (INTRES(DRAW=_id, REF=u)).
inline constexpr IntegRef negbin{
    "negbin", 5,
    {{-0.65, 0.25, 0.45, -0.35, 0.55},
     {0.2, -0.3, 0.7, 0.3, 1.2},
     {-1.0, 0.1, 0.3, -0.2, 3.0}},
    {-1519.5619094560667, -1578.0651505157101, -1822.4482165001513},
    {{22.137514713416467, -22.597760492803994, 10.618527779032562, -19.493161412060364, 12.967593299238701},
     {-54.838511471630697, 5.4281462259615961, -48.204427364422960, -16.176874207072476, -61.011294798432592},
     {142.58889761612346, -143.19190634159372, 95.424529059337735, -60.989739913494536, -233.97194680280001}}};

// binom: parameters 1 b0, 2 g1, 3 g2, 4 su.
// BINOMIAL MODEL, PROBABILITY = LOGISTIC(...): log C(n,k) + k log p + (n-k)
// log(1-p), p = F(b0 + g1 x + g2 z + u), u ~ N(0, su^2), su = parameter 4, 12 points,
// one draw per observation (INTRES(DRAW=_id, REF=u)).
inline constexpr IntegRef binom{
    "binom", 4,
    {{-0.25, 0.75, 0.45, 0.85},
     {0.4, -0.3, -0.2, 0.4},
     {0.2, 0.5, -0.3, 3.0}},
    {-1068.6436534139371, -1512.4122304327457, -1270.6537016000263},
    {{5.7237980301461103, 23.490927667765555, 9.0852058126416098, 12.757449066750167},
     {-148.71620147979309, 696.41030679443851, 10.799666035128576, 452.72998633491334},
     {49.121262865090998, 166.59732176829982, -13.412510115956053, -159.20084465160005}}};

// mnlogit: parameters 1 a0, 2 ga1, 3 ga2, 4 c0, 5 gc1, 6 gc2, 7 su.
// MULTINOMIAL LOGIT MODEL, OUTCOME = y in {0, 1, 2}, 0 the base (v0 = 0).
// MODEL 1 = a0 + ga1 x + ga2 z + u (parameters 1-3), MODEL 2 = c0 + gc1 x +
// gc2 z + u (parameters 4-6): the same intercept u ~ N(0, su^2) in both
// equations, su = parameter 7, 12 points,
// one draw per observation (INTRES(DRAW=_id, REF=u)).
inline constexpr IntegRef mnlogit{
    "mnlogit", 7,
    {{0.25, 0.75, -0.55, -0.25, -0.55, 0.65, 0.75},
     {-0.5, 0.15, 0.4, 0.6, 0.3, -0.7, 1.3},
     {0.3, 0.6, -0.4, -0.2, -0.5, 0.5, 3.0}},
    {-701.89131435291420, -923.15646275192177, -741.49851003320644},
    {{19.003620733676572, 10.852427691506941, 0.36840631194036477, -7.3720254208657648, -5.2285592076371507, 8.2877401062099175, 9.5623167424068488},
     {79.424670367922042, 141.99537511910075, -31.252674551728825, -49.926509442637457, -155.49300417906917, 53.907355085304427, -8.7062246168084016},
     {9.5409973811614713, 24.420371514410578, -13.393039409726083, 13.668877539775017, -22.241530991528889, 25.142243410016046, -24.869629412772633}}};

// hazard: parameters 1 k, 2 b0, 3 b1, 4 b2, 5 g1, 6 g2, 7 su.
// HAZARD MODEL with a frailty, DURSPLINE(ORIGIN=0, REF=base) + REGSET x +
// INTRES(DRAW=_id, REF=u), base: NODES = 1 3; INTERCEPT. Log-hazard k + f(t) +
// g1 x + g2 z + u, f(0) = 0 with slope b0 on [0,1], b1 on [1,3], b2 after 3
// (parameters 1-4); u ~ N(0, su^2) shared by the spells of an observation,
// su = parameter 7, 12 points. Censored spell (c=1): -Lambda(d2); event
// spell: log(exp(-Lambda(d1)) - exp(-Lambda(d2))).
inline constexpr IntegRef hazard{
    "hazard", 7,
    {{-0.95, 0.35, -0.05, -0.25, 0.38, -0.45, 0.65},
     {-0.3, -0.2, 0.15, 0.05, 0.1, 0.3, 1.2},
     {-1.5, 0.3, -0.1, -0.2, 0.3, -0.4, 3.0}},
    {-1289.2131137360024, -1344.1229544661240, -1418.0120652268073},
    {{1.7148610606394897, 0.28934544752932862, -15.995271525156404, 0.42260378256740029, 1.0801569038054116, -16.330903482220575, 18.738290496560451},
     {-48.101564738848256, 4.4352169831963149, -16.486814787319808, -5.8609712537891171, -17.758429368254467, -53.798079370590872, -24.599684876312735},
     {-18.307665874568245, 13.117312494219250, 26.563298123273604, 9.3462871311842559, -31.729442408458722, -6.4179704610705654, -65.277678757638049}}};

// nested: parameters 1 b0, 2 b1, 3 a0, 4 a1, 5 su, 6 sv.
// Three levels: school intercept u ~ N(0, su^2) (DRAW=_id, su = parameter 5),
// class intercepts v ~ N(0, sv^2) (DRAW=cls, several per school, nested in
// u, sv = parameter 6), 12 points each. LOGIT MODEL for pupil records (k=1):
// b0 + b1 x + u + v (parameters 1-2); PROBIT MODEL for school records (k=2):
// a0 + a1 x + u (parameters 3-4), which use u only. Some schools have no
// pupil records, some no school records.
inline constexpr IntegRef nested{
    "nested", 6,
    {{-0.25, 0.75, 0.35, -0.55, 0.65, 0.55},
     {0.3, -0.2, -0.4, 0.3, 1.1, 0.9},
     {-0.2, 0.6, 0.2, -0.5, 3.0, 3.0}},
    {-579.82669440782538, -720.25628382840067, -662.78122673629645},
    {{2.4179381086529962, 6.1161923585625707, -0.28096339078604963, -9.5127313390985077, 12.038820273269367, 3.2156968283717934},
     {-46.969839613576834, 120.42934065965205, 64.475604784195768, -80.854734241717425, -1.3629371615262791, 8.4735370866124921},
     {-5.5495124914418033, 38.858501324282140, 12.344358948932986, -22.885476017433469, -26.733700938801600, -13.590904092057796}}};

// nested_sure: parameters 1 b0, 2 g1, 3 g2, 4 su, 5 sv.
// Three levels, BINOMIAL MODEL, PROBABILITY = LOGISTIC(...): log C(n,k) +
// k log p + (n-k) log(1-p), p = F(b0 + g1 x + g2 z + u + v) (parameters
// 1-3); school intercept u ~ N(0, su^2) (DRAW=_id, su = parameter 4), class
// intercepts v ~ N(0, sv^2) (DRAW=cls, nested in u, sv = parameter 5), 12
// points each. Records with n = 0 have probability exactly 1: some classes
// and whole schools have log-likelihood 0 below a node.
inline constexpr IntegRef nested_sure{
    "nested_sure", 5,
    {{-0.75, 0.65, 0.55, 0.65, 0.55},
     {0.3, -0.2, -0.4, 1.1, 0.9},
     {-0.5, 0.4, 0.3, 3.0, 3.0}},
    {-755.17168718644307, -867.14155178162075, -931.70683024257236},
    {{-8.9451992601829774, 17.601524551213494, -1.9811346025151284, -6.1504337117224587, -6.0281354549468537},
     {21.081579911533983, 190.42838453902522, 24.135044930262538, -16.142232403933261, -18.512312981065173},
     {26.542916706712717, 107.67256803924100, 24.816571528380947, -15.637896296238248, -41.235903971146119}}};

// corr2: parameters 1 b0, 2 b1, 3 c0, 4 c1, 5 s1, 6 s2, 7 r12.
// Two-dimensional NORMAL DISTRIBUTION (u1, u2), 12 points per dimension, one
// draw per observation: standard deviations s1, s2 (parameters 5-6) and the
// correlation r12 (parameter 7); residual R'z with R the upper Cholesky
// factor of [s1^2, r12 s1 s2; r12 s1 s2, s2^2]. PROBIT MODEL (k=1): b0 + b1 x
// + u1 (parameters 1-2); POISSON MODEL (k=2): mu = exp(c0 + c1 x + u2)
// (parameters 3-4). Observations with one kind of record integrate only
// that dimension (N(0, s1^2) or N(0, s2^2)).
inline constexpr IntegRef corr2{
    "corr2", 7,
    {{-0.25, 0.65, 0.45, 0.3, 0.75, 0.65, 0.45},
     {0.2, -0.3, 0.1, 0.6, 1.2, 0.4, -0.6},
     {-0.3, 0.5, 0.2, 0.3, 3.0, 3.0, 0.8}},
    {-1050.2340555118806, -1213.7321575875504, -1300.5317385178824},
    {{-10.522033214918779, 8.8043508445961477, -0.55502422172059387, 19.511356119169981, -0.76931606936765067, -14.674188782567959, -5.7278677095899755},
     {-23.590254818098613, 172.40865690927979, 132.66408931114040, -112.93884530435390, -12.477138006707139, 208.61959813095937, 43.985686589079828},
     {-7.2938316714421466, 65.278834471350034, -3.2876083302190752, 8.8118038512335390, -44.215404780141174, -110.14496691750584, 332.82937123418177}}};

// mixture: parameters 1 p1, 2 p2, 3 p3, 4 q1, 5 q2, 6 g1, 7 g2.
// LOGIT MODEL with a FINITE MIXTURE intercept u, one draw per observation:
// POINTS = pts (INCREASING VECTOR, parameters 1-3 = p1 < p2 < p3), WEIGHTS =
// wts (INCREASING VECTOR, parameters 4-5 = thresholds q1 < q2), weights
// Phi(q1), Phi(q2) - Phi(q1), 1 - Phi(q2). No intercept: P(y=1 | u) = F(g1 x
// + g2 z + u) (parameters 6-7). (c): points spread over [-4, 4].
inline constexpr IntegRef mixture{
    "mixture", 7,
    {{-1.4, 0.05, 1.25, -0.55, 0.65, 0.85, -0.45},
     {-0.5, 0.3, 2.0, -1.0, 0.2, 0.4, 0.3},
     {-4.0, 0.5, 4.0, -0.5, 0.4, 0.8, -0.4}},
    {-458.11376337697194, -552.12430316532577, -538.85481015385942},
    {{4.4671006310587335, 4.4012257394785835, -3.8337667643269297, -7.4926248905811059, 0.82914566348374880, 19.289080310099260, -2.7817880194026890},
     {-32.937395678124830, -62.144057111833741, -17.762004545409676, 34.684488501037105, 58.735339545958050, 67.199059428377456, -79.186691764334255},
     {9.5533878221170997, -33.108079387993141, -8.1757500026044285, -80.235359081509514, 107.18110834314413, 33.579327384518373, -19.774565793089009}}};

// biggroups: parameters 1 b0, 2 g1, 3 g2, 4 su.
// LOGIT MODEL with a random intercept in five groups of 2000 records: as
// logit (su = parameter 4, 12 points); every group's log integral lies far
// below -745, so the node sums must be formed on the log scale.
inline constexpr IntegRef biggroups{
    "biggroups", 4,
    {{-0.45, 0.85, 0.65, 0.75},
     {0.3, -0.4, 1.2, 1.3},
     {-0.2, 0.5, 0.3, 3.0}},
    {-5891.2360942318508, -7673.0998803047125, -6765.0665606915329},
    {{129.05015053246326, 55.095894611063614, 7.0733568626489510, 64.939527601957894},
     {-303.07541252321182, 2674.0617823629050, -336.93333049774728, 436.57014576975635},
     {755.07661568357979, 927.41011376602550, 870.44491382803546, -714.10451341180900}}};

inline constexpr std::array<const IntegRef*, 13> all{
    &probit, &logit, &ologit, &poisson, &negbin, &binom, &mnlogit, &hazard, &nested, &nested_sure, &corr2, &mixture, &biggroups};

}  // namespace kez::integref
