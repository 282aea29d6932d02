// Reference log-likelihoods and gradients of the fixtures under
// tests/fixtures/nodeshift/: for each folder the total log-likelihood
// (weights 1) under the program's quadrature rule (12-point Gauss-Hermite)
// and its gradient by the model parameters in the order of the STARTING
// VALUES entries, at three parameter vectors: (a) the values that generated
// the data, (b) another ordinary point, (c) large standard deviations (3)
// and strong correlations.  The numbers are exact values at 17 significant
// digits, computed independently in 40-digit arithmetic by full-matrix
// conditioning of the residuals that are not integrated at every node, by
// tests/oracles/nodeshift_oracle.py.  Regenerate from the repository root with
//     python3 tests/oracles/nodeshift_oracle.py --header > tests/estimate/nodeshiftref.h
#pragma once

#include <array>

namespace kez::nodeshiftref {

inline constexpr int maxpar = 12;

struct NodeShiftRef {
    const char* folder;  // under tests/fixtures/nodeshift/
    int npar;            // number of parameters (STARTING VALUES entries)
    double theta[3][maxpar];  // vectors (a), (b), (c)
    double lnl[3];            // total log-likelihood at each vector
    double grad[3][maxpar];   // gradient by the parameters at each vector
};

// crossed: parameters 1 b0, 2 b1, 3 c0, 4 c1, 5 su, 6 s1, 7 s2, 8 r12.
// A probit outcome d (b0 + b1 x + u + e1) on every record and a continuous
// outcome y (c0 + c1 x + u + e2) on records with k = 1; u ~ N(0, su^2) per
// observation integrated out of both (12 points), (e1, e2) per record
// (s1, s2, r12) not integrated: the probit residual is conditional on the
// continuous residual at each node of u.
inline constexpr NodeShiftRef crossed{
    "crossed", 8,
    {{0.3, 0.8, 1.0, -0.5, 0.6, 1.0, 0.8, 0.5},
     {-0.2, 1.1, 0.7, -0.3, 0.9, 1.3, 0.6, -0.3},
     {0.1, 0.5, 1.2, -0.6, 3.0, 3.0, 1.5, 0.85}},
    {-154.48046106770104, -184.85772763492435, -212.62745675338176},
    {{5.6672342060153965, 0.78442939735222653, -4.9952075878660991, 0.15738290035506086, -4.3271317096867465, -2.6079788220515526, 2.9371573639180086, 6.9234368934305776},
     {13.287158064586816, -2.3055313845030552, 3.3762961014051846, -29.849437501956078, -4.7704584730978242, -1.8462158543383730, 90.679358002014910, 39.217310524981841},
     {10.197211699592952, 9.1497984244225046, -4.6139622713496640, -7.9057802065611053, -16.300561561234598, -2.3510358413366897, -8.0756627626570804, -8.7150081362056413}}};

// crossed3: parameters 1 b0, 2 b1, 3 c0, 4 c1, 5 a0, 6 su, 7 s1, 8 s2, 9 s3, 10 r12, 11 r13, 12 r23.
// A probit outcome d (b0 + b1 x + u + e1) and continuous outcomes y1
// (c0 + c1 x + u + e2) and y2 (a0 + u + e3) on every record; u ~ N(0, su^2)
// per observation integrated out of all three (12 points), (e1, e2, e3)
// per record (s1, s2, s3, r12, r13, r23) not integrated: the probit
// residual is conditional on both continuous residuals at each node of u.
inline constexpr NodeShiftRef crossed3{
    "crossed3", 12,
    {{-0.2, 0.9, 0.5, 0.6, 1.5, 0.5, 1.0, 0.7, 1.2, 0.4, -0.3, 0.5},
     {0.1, 0.6, 0.3, 0.8, 1.2, 0.8, 1.4, 0.9, 0.8, -0.2, 0.3, 0.1},
     {-0.3, 1.1, 0.6, 0.4, 1.7, 3.0, 2.0, 0.5, 3.0, 0.7, -0.6, -0.5}},
    {-229.03029275090626, -275.62482900037981, -510.18851837230433},
    {{-3.6233370358942490, 1.2023628832199832, 6.1059671483014602, 16.021803305325434, -4.3544294143051150, -0.50625437256488850, -1.4760506979680992, 5.0111178353862643, -21.072167470244054, 8.4604646846520495, -8.9714394438437796, 15.545193971209701},
     {-14.144663197938618, 11.534400204893356, -0.17414329279312445, -1.6819272109293734, 22.559056708286237, -12.662551164119086, 1.4819005462486708, -37.126740041611542, 48.401529411891085, 21.996542258858547, -44.339614948998697, 6.4108902422017038},
     {-0.89925129576555836, 3.2975037429978232, 11.681236657817084, 5.0364601235910426, -0.19595322194613483, -174.09302031163176, -11.722207612389487, 879.72576392121070, -13.604079263366957, -101.05016918001423, -58.601536856178128, 353.55919163502323}}};

// contfirst: parameters 1 a0, 2 a1, 3 c0, 4 c1, 5 su, 6 s1, 7 s2, 8 r12.
// Continuous outcomes w (a0 + a1 x + e1) and y (c0 + c1 x + u + e2) on
// every record, w first; u ~ N(0, su^2) per observation integrated out of
// y (12 points), (e1, e2) per record (s1, s2, r12) not integrated: the
// joint density of all of an observation's outcomes at each node of u.
inline constexpr NodeShiftRef contfirst{
    "contfirst", 8,
    {{0.5, 0.4, -1.0, 0.75, 0.7, 0.9, 0.6, -0.4},
     {0.2, 0.6, -0.8, 0.5, 1.1, 1.2, 0.9, 0.3},
     {0.6, 0.3, -1.1, 0.8, 3.0, 0.8, 3.0, -0.8}},
    {-178.82384861756725, -214.00270883903921, -294.87180401813046},
    {{-9.1591051582297731, -12.025968670564456, 6.4953695455272354, -9.5071047368389275, -14.777797012696537, -0.35937486428977153, -24.221477899153803, -1.6287061402500024},
     {13.834733178251752, -24.819535607469214, -3.3762061008719860, 18.377141280110084, -17.671644533832584, -17.848138689097792, -30.327772264078323, -13.574990391564709},
     {-39.561329867569661, -5.6603671987226597, -3.3970708933565555, -3.0452363318658866, -6.0577956797847702, 130.88021592420758, -20.386073772858469, 153.84599587934467}}};

// biprobit: parameters 1 b0, 2 b1, 3 c0, 4 c1, 5 su, 6 s1, 7 s2, 8 r12.
// Probit outcomes y1 (b0 + b1 x + e1) and y2 (c0 + c1 x + u + e2) per
// observation; u ~ N(0, su^2) integrated out of y2 alone (12 points),
// (e1, e2) (s1, s2, r12) not integrated: the pair's bivariate probability
// at each node of u.
inline constexpr NodeShiftRef biprobit{
    "biprobit", 8,
    {{0.2, 0.7, -0.3, 0.9, 0.8, 1.0, 1.0, 0.6},
     {-0.1, 0.4, 0.2, 1.2, 1.2, 0.8, 1.3, -0.4},
     {0.3, 0.9, -0.5, 0.7, 3.0, 1.0, 2.0, 0.9}},
    {-85.687312615177067, -103.02376664511339, -89.429819218224711},
    {{-0.94347218897338117, 3.7984282262509409, 5.0170994454227599, -1.0019910636316154, -0.81667123197822976, -2.4702053205809822, 3.0602587764778656, 6.8018217998567507},
     {17.984509908132170, 9.2532915647942615, -3.5420675395735946, -0.15090611489983780, 3.5793802621602261, -2.3785820438806095, -2.6198118990751898, 21.116663967148440},
     {-2.6824777859740651, -5.3354737672276790, 0.84134043046305297, 5.0890353136146996, -1.3909627506781806, 5.6066697262971307, 0.51561687386788946, 2.8958990769442119}}};

inline constexpr std::array<const NodeShiftRef*, 4> all{
    &crossed, &crossed3, &contfirst, &biprobit};

}  // namespace kez::nodeshiftref
