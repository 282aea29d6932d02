// Reference log-likelihoods and gradients of the fixtures under
// tests/fixtures/closed/, whose residuals are all normal and none is
// integrated out: for each folder the total log-likelihood (weights 1),
// each observation's outcomes taken jointly (the multivariate normal
// density of its continuous outcomes times the multivariate normal
// probability of its probit-family outcomes given their residuals), and
// its gradient by the model parameters in the order of the STARTING
// VALUES entries, at three parameter vectors: (a) near the values that
// generated the data, (b) another ordinary point, (c) strong correlations
// or a large standard deviation.  The numbers are exact values at 17
// significant digits, computed independently in 40-digit arithmetic by
// tests/oracles/closed_oracle.py.
// Regenerate from the repository root with
//     python3 tests/oracles/closed_oracle.py --header > tests/estimate/closedref.h
#pragma once

#include <array>

namespace kez::closedref {

inline constexpr int maxpar = 12;

struct ClosedRef {
    const char* folder;  // under tests/fixtures/closed/
    int npar;            // number of parameters (STARTING VALUES entries)
    double theta[3][maxpar];  // vectors (a), (b), (c)
    double lnl[3];            // total log-likelihood at each vector
    double grad[3][maxpar];   // gradient by the parameters at each vector
};

// linreg: parameters 1 b0, 2 b1, 3 s.
// CONTINUOUS MODEL: y = b0 + b1 x + e (parameters 1-2), e ~ N(0, s^2) for
// every record (RES(DRAW=_IID, REF=e)), s = parameter 3.
inline constexpr ClosedRef linreg{
    "linreg", 3,
    {{1.5, -0.8, 0.7},
     {1.0, -0.5, 1.1},
     {2.0, 0.3, 3.0}},
    {-335.18182709865966, -406.29876162997202, -638.96962156183473},
    {{-29.630102040816329, -2.7586894132652810, 47.150715196793066},
     {109.58161157024792, -66.894531249999989, -87.228822314049610},
     {-19.456250000000000, -35.071375868055555, -77.530416666666667}}};

// sur3: parameters 1 a1, 2 g1, 3 a2, 4 g2, 5 a3, 6 g3, 7 s1, 8 s2, 9 s3, 10 r12, 11 r23.
// Three CONTINUOUS MODELs, y_j = a_j + g_j x + e_j (parameters 1-6), one
// three-dimensional NORMAL DISTRIBUTION (e1, e2, e3) per observation
// (DRAW=_id), RESTRICTIONS RHO(1,2)=RHO(1,3): standard deviations s1 s2 s3
// (parameters 7-9), correlations r12 = r13 (parameter 10) and r23 (11);
// each observation's (y1, y2, y3) trivariate normal.
inline constexpr ClosedRef sur3{
    "sur3", 11,
    {{0.5, 1.2, -1.0, 0.4, 2.0, -0.6, 0.9, 1.3, 0.6, 0.45, -0.3},
     {0.3, 1.0, -0.8, 0.6, 1.7, -0.4, 1.1, 1.0, 0.8, 0.2, 0.1},
     {0.5, 1.2, -1.0, 0.4, 2.0, -0.6, 0.9, 1.3, 0.6, 0.9, 0.7}},
    {-1041.2759191874144, -1293.8818994843590, -2311.5054538473610},
    {{17.131792537865981, 20.278190553724704, 4.2792246553466598, 4.5306535437142290, 3.4397582851380143, -51.611451910627728, 1.5836368216348348, 26.169890608291011, -11.943049829313955, 54.197951945086341, -28.216638498480541},
     {53.226938502673786, 86.153814686385904, -66.009971033868080, -39.993029154133238, 143.86774454099822, -147.37877830464570, -82.285592625157012, 274.65367722491458, -60.122120903137555, 163.06296804926154, -188.88781049198663},
     {204.89153015194709, 178.57545452353484, -64.916687212360394, -4.2781992855238384, -165.92436787749311, -275.45685944733869, 3434.4195137374172, 170.70707177341690, 145.38058636874485, -54506.905875121524, 12326.649129325451}}};

// ranint: parameters 1 b0, 2 b1, 3 su, 4 se.
// CONTINUOUS MODEL in a two-level data set: y = b0 + b1 x + u + e
// (parameters 1-2), u ~ N(0, su^2) drawn once per observation (DRAW=_id,
// su = parameter 3) and e ~ N(0, se^2) per record (DRAW=_IID, se =
// parameter 4), nothing integrated: the records of an observation are
// jointly normal with covariance se^2 I + su^2 11'.
inline constexpr ClosedRef ranint{
    "ranint", 4,
    {{0.8, 0.6, 0.9, 0.5},
     {0.5, 0.9, 0.4, 0.8},
     {0.8, 0.6, 3.0, 0.3}},
    {-751.43663202004477, -950.57086313939479, -1083.5256772756295},
    {{-3.2981323526713151, -2.8467250576636585, 11.554497425071025, 32.976225166713850},
     {140.41391524057538, -263.04425690666077, 434.72813240773544, -49.585269939764348},
     {-0.13974737263688551, -34.349378690585662, -59.256245889788573, 3030.6771122635136}}};

// tobit: parameters 1 b0, 2 b1, 3 s.
// TOBIT MODEL, LOWER LIMIT = 0, UPPER LIMIT = 3: latent m + e, m = b0 + b1 x
// (parameters 1-2), e ~ N(0, s^2) (s = parameter 3); y <= 0: Phi(-m/s);
// y >= 3: Phi((m - 3)/s); between: the normal density of y - m.
inline constexpr ClosedRef tobit{
    "tobit", 3,
    {{1.4, 1.1, 1.2},
     {1.0, 0.7, 0.8},
     {1.5, 1.2, 3.0}},
    {-391.43304223482426, -475.27345842462508, -489.73899831874891},
    {{12.379212540016144, 0.45202541239844143, -12.568947851596900},
     {196.57712462912133, 91.017829160489638, 331.06803818014955},
     {-1.3371294915952505, 14.149153648014483, -54.169038692154540}}};

// biprobit: parameters 1 b0, 2 b1, 3 c0, 4 c1, 5 s1, 6 s2, 7 r12.
// Two PROBIT MODELs, y1: b0 + b1 x + e1 > 0, y2: c0 + c1 x + e2 > 0
// (parameters 1-4), (e1, e2) one two-dimensional NORMAL DISTRIBUTION per
// observation (DRAW=_id): s1, s2, r12 (parameters 5-7); the bivariate
// normal probability of the pair.
inline constexpr ClosedRef biprobit{
    "biprobit", 7,
    {{0.3, 0.8, -0.2, -0.6, 1.0, 1.0, 0.5},
     {0.1, 0.5, 0.2, -0.3, 1.3, 0.7, -0.3},
     {0.3, 0.8, -0.2, -0.6, 1.0, 1.0, 0.9}},
    {-346.49525292244396, -378.32461832772590, -397.70519583762350},
    {{-6.4132493405929419, -12.433171720304147, 23.602927030958136, -2.4408458056838868, 11.870512178421201, 3.2560779227812955, -26.083275567166651},
     {16.685216500566825, 26.774830670893413, -85.765269478061956, -32.856950099258103, -11.581489988848760, 10.422812665478517, 49.122910610875570},
     {-37.592228546643744, -35.819915015046053, 51.755279327833104, 22.415000663010644, 39.933600576029966, 23.800056263373007, -515.99929573772158}}};

// gap3: parameters 1 a1, 2 g1, 3 a2, 4 g2, 5 a3, 6 g3, 7 s1, 8 s3, 9 r13, 10 s2.
// Three PROBIT MODELs, y_j: a_j + g_j x + e_j > 0 (parameters 1-6); (e1, e3)
// one two-dimensional NORMAL DISTRIBUTION per observation (DRAW=_id): s1,
// s3, r13 (parameters 7-9); e2 its own one-dimensional one (DRAW=_id, s2 =
// parameter 10): a block of three whose middle outcome is independent.
inline constexpr ClosedRef gap3{
    "gap3", 10,
    {{0.2, 0.7, -0.3, 0.9, 0.5, -0.5, 1.0, 1.0, 0.6, 1.0},
     {0.4, 0.5, -0.1, 0.6, 0.3, -0.2, 0.8, 1.2, -0.4, 1.5},
     {0.2, 0.7, -0.3, 0.9, 0.5, -0.5, 1.0, 1.0, -0.9, 1.0}},
    {-503.12373138314594, -571.04459463360237, -700.95810767992268},
    {{6.8477724663169524, -1.9918242438302874, 0.38477121135695028, -12.585384592047454, -3.5259999813567780, 1.8181811914334786, 0.024722477417810545, 2.6720905863951283, -2.4428652904788336, 11.442277496249794},
     {-52.216076452778365, -3.3743893061493200, -22.028034843044482, 24.692112863946985, 19.876578914322990, -35.564745950778989, 28.217031542732507, -10.896602387043913, 103.20821063476516, -11.345380801781759},
     {-132.56241186579050, -36.446609868674675, 0.38477121135695028, -12.585384592047454, -144.60255354147154, -21.497197516361098, 52.025109281230372, 61.552678012555219, 1212.1119309330824, 11.442277496249794}}};

// triprobit: parameters 1 a1, 2 g1, 3 a2, 4 g2, 5 a3, 6 g3, 7 s1, 8 s2, 9 s3, 10 r12, 11 r13, 12 r23.
// Three PROBIT MODELs, y_j: a_j + g_j x + e_j > 0 (parameters 1-6), (e1, e2,
// e3) one three-dimensional NORMAL DISTRIBUTION per observation (DRAW=_id):
// s1 s2 s3 (parameters 7-9), r12 r13 r23 (10-12); the trivariate normal
// probability of the three outcomes.
inline constexpr ClosedRef triprobit{
    "triprobit", 12,
    {{0.3, 0.6, -0.2, -0.8, 0.4, 0.5, 1.0, 1.0, 1.0, 0.4, 0.3, -0.35},
     {0.1, 0.4, -0.4, -0.5, 0.2, 0.7, 1.2, 0.8, 1.1, -0.2, 0.5, 0.1},
     {0.3, 0.6, -0.2, -0.8, 0.4, 0.5, 1.0, 1.0, 1.0, 0.9, 0.8, 0.75}},
    {-328.62450265133685, -371.06940828300622, -389.55315396070779},
    {{23.603454559354065, -15.188862226958466, -8.2583621213357341, -10.127529065754021, -17.571294839845943, -9.6423606295906637, 2.0322809683688598, -9.7536956768703639, 11.849698250733709, 4.9745307367541244, 2.5175910949208004, -2.6986420664136334},
     {41.189982681186418, 12.781174334951495, 50.961380761103607, -29.035381064964082, -3.4453441197148606, -25.978546203313796, -7.6928900017493672, 7.3335772149492528, 17.158228332966024, 60.404774703468720, -38.334050228401652, -49.454946263684591},
     {33.452758914264070, -34.465835915978453, 5.9806047875093706, 9.7563232481183118, -42.124792822157477, -2.1409164656856871, 10.643673875307851, 9.0011795559965240, 17.920375361705835, -93.079315846040279, -17.914786982192776, -181.54399781741710}}};

// mnp: parameters 1 a0, 2 a1, 3 c0, 4 c1, 5 s1, 6 s2, 7 r12.
// MULTINOMIAL PROBIT MODEL, OUTCOME = y in {0, 1, 2}, 0 omitted (utility 0):
// MODEL 1 = a0 + a1 x + e1, MODEL 2 = c0 + c1 x + e2 (parameters 1-4), (e1,
// e2) one two-dimensional NORMAL DISTRIBUTION per observation (DRAW=_id):
// s1, s2, r12 (parameters 5-7). y = 0: P(U1 < 0, U2 < 0); y = k: P(U_k > 0,
// U_j - U_k < 0), a bivariate normal probability.
inline constexpr ClosedRef mnp{
    "mnp", 7,
    {{0.2, 0.7, -0.1, -0.5, 1.0, 0.8, 0.4},
     {0.4, 0.3, 0.2, -0.2, 1.3, 1.1, -0.2},
     {0.2, 0.7, -0.1, -0.5, 1.0, 0.8, 0.9}},
    {-238.65579629858758, -284.85001573055771, -275.02172637016479},
    {{5.0012480107254934, 10.224996772989691, 15.524406023070204, -3.8532674101726361, -11.417795891392509, 3.6073193067191620, -3.0365947569590002},
     {-9.8854923731838379, 55.710544751858882, -38.240669676613017, -41.026960427384415, -4.7951597171718450, -6.4386518128318265, 39.383244233538074},
     {-37.876160402495007, -44.112630401747481, 101.89008655479164, 52.677513518831148, 21.672560918423480, 66.636597322741864, -455.90320823290676}}};

// selection: parameters 1 b0, 2 b1, 3 c0, 4 c1, 5 s1, 6 s2, 7 r12.
// PROBIT MODEL d: b0 + b1 x + e1 > 0 (parameters 1-2); CONTINUOUS MODEL, KEEP
// IF d == 1, y = c0 + c1 x + e2 (parameters 3-4); (e1, e2) one
// two-dimensional NORMAL DISTRIBUTION per observation (DRAW=_id): s1, s2,
// r12 (parameters 5-7). d = 1: the density of y times P(d = 1 | e2),
// mean b0 + b1 x + r12 s1/s2 e2, sd s1 sqrt(1 - r12^2); d = 0: P(d = 0).
inline constexpr ClosedRef selection{
    "selection", 7,
    {{0.4, 0.9, 1.0, 0.5, 1.0, 0.9, 0.5},
     {0.2, 0.6, 1.2, 0.3, 1.4, 1.1, -0.3},
     {0.4, 0.9, 1.0, 0.5, 1.0, 0.9, 0.9}},
    {-416.48509380153065, -446.09793759504011, -473.73781627230867},
    {{33.624455710308279, -14.338619171804475, -14.029454472523622, -2.9817003013201967, -0.54502502949928464, 20.624267237647447, -11.886539866223745},
     {51.689065048649190, 33.703261718038913, 46.098301907507793, 15.338765361530532, -21.828407171823706, -55.659143841058808, 23.705664517402488},
     {151.82234867429446, -59.585018618499755, -175.82745422440525, 53.557000941355964, -7.1024227130680068, 178.15335714189424, -770.48630207899644}}};

// twodist: parameters 1 b0, 2 b1, 3 c0, 4 c1, 5 sa1, 6 sa2, 7 ra, 8 sv1, 9 sv2, 10 rv.
// PROBIT MODEL d: b0 + b1 x + a1 + v1 > 0 (parameters 1-2); CONTINUOUS MODEL
// y = c0 + c1 x + a2 + v2 (parameters 3-4); (a1, a2) and (v1, v2) two
// two-dimensional NORMAL DISTRIBUTIONs drawn once per observation (DRAW=_id):
// sa1 sa2 ra (parameters 5-7), sv1 sv2 rv (8-10). The pair (d's residual,
// y's residual) has the sum of the two covariances; the density of y times
// P(d | y's residual).
inline constexpr ClosedRef twodist{
    "twodist", 10,
    {{-0.2, 0.7, 0.5, -0.4, 0.8, 0.6, 0.5, 0.6, 0.7, -0.3},
     {0.1, 0.4, 0.3, -0.2, 1.1, 0.4, -0.2, 0.5, 0.9, 0.4},
     {-0.2, 0.7, 0.5, -0.4, 0.8, 0.6, 0.9, 0.6, 0.7, 0.9}},
    {-577.41836440785770, -609.90482927037251, -774.32743114194739},
    {{-7.0112934714402590, 7.1533934592918897, -19.603779463830368, -5.6381646815991406, -4.7501745131077939, 21.789387582493702, 0.86789144718644992, -4.3491575088435652, 24.251709535449796, 0.75940501628814359},
     {-49.712501475510131, 51.991645689094427, 52.382525913141167, -74.101994359171835, -10.189675157038657, 7.5532246660954132, -5.1084872161117324, -9.2335309106884701, 8.9256677369018294, -5.2245891982960894},
     {29.701745206516745, 4.8416384830927429, -48.848133667386550, -9.2925650544766070, 232.75206371546445, -18.141030364470833, -1025.3826757020165, -306.08408144872192, 619.69963688854441, -897.20984123926429}}};

inline constexpr std::array<const ClosedRef*, 10> all{
    &linreg, &sur3, &ranint, &tobit, &biprobit, &gap3, &triprobit, &mnp, &selection, &twodist};

}  // namespace kez::closedref
