// The conjugate-structure gain codebooks and their index maps.
#pragma once

namespace g729 {

// Holds the constants that the gain quantizer and the gain decoder share, so that both form the
// same gains from an index. A gain pair is one row from each codebook, added field by field. The
// maps translate between rows and the codes sent in the index, while the error table is addressed
// by rows, never by codes. Row order therefore ties everything together: moving a codebook row
// means moving its map entries and its line or column of the error table too.
struct gain_codeword {
    // The sum over both stages is the pitch gain itself; no prediction enters it.
    double pitch;
    // The sum over both stages multiplies the predicted code gain. Each factor is positive, so the
    // logarithm behind the error table is finite for every pair; the smallest sum, 0.185084 +
    // 0.00001, gives about -14.65 dB.
    double factor;
};

// Rows ascend in factor, not in pitch. The encoder's pre-selection takes four consecutive rows,
// starting further down as the wanted code gain grows, so it relies on this order.
inline constexpr gain_codeword gain_stage1_codebook[8] = {
    {0.00001, 0.185084},  {0.094719, 0.296035}, {0.111779, 0.613122}, {0.003516, 0.65978},
    {0.117258, 1.134277}, {0.197901, 1.214512}, {0.021772, 1.801288}, {0.163457, 3.3157},
};

// Rows ascend in pitch, not in factor, for the matching reason: the encoder searches eight
// consecutive rows, starting further down as the wanted pitch gain grows. This stage supplies most
// of a large pitch gain, as the first stage adds at most 0.197901.
inline constexpr gain_codeword gain_stage2_codebook[16] = {
    {0.050466, 0.244769}, {0.121711, 0.00001},  {0.313871, 0.072357}, {0.375977, 0.292399},
    {0.49387, 0.59341},   {0.556641, 0.064087}, {0.645363, 0.362118}, {0.706138, 0.14611},
    {0.809357, 0.397579}, {0.866379, 0.199087}, {0.923602, 0.599938}, {0.925376, 1.742757},
    {0.942028, 0.029027}, {0.983459, 0.414166}, {1.055892, 0.227186}, {1.158039, 0.724592},
};

// Codebook row -> transmitted code, and back.
inline constexpr int gain_stage1_map[8] = {5, 1, 4, 7, 3, 0, 6, 2};
// These codes fill the low four bits of the index and the first stage's the three above them. Each
// map is a permutation, so no two rows share a code.
inline constexpr int gain_stage2_map[16] = {4, 6, 0, 2, 12, 14, 8, 10, 15, 11, 9, 13, 7, 3, 1, 5};
// Must stay the exact inverse of gain_stage1_map: row 4 is sent as 3, and entry 3 here is 4.
// Otherwise the decoder would pick other gains than the encoder and also push a different error
// into its memory, which would disturb the predictions of later subframes.
inline constexpr int gain_stage1_inverse_map[8] = {5, 1, 7, 4, 2, 0, 6, 3};
// Inverse of gain_stage2_map in the same way: row 8 is sent as 15, and entry 15 is 8. All 16 codes
// have a row, so the decoder needs no check after masking the index.
inline constexpr int gain_stage2_inverse_map[16] = {2, 14, 3, 13, 0, 15, 1, 12, 6, 10, 7, 9, 4, 11, 5, 8};

// The gain memory's entry for each pair of rows, 20 log10(first factor + second factor), as the C
// library's log10 gives it (a test recomputes every entry and holds it to the bit): the encoder
// and the decoder read it rather than take a logarithm per subframe. Indexed [first row][second row].
inline constexpr double gain_pair_error_db[8][16] = {
    {-0x1.d559b6fec201fp+2, -0x1.d4de705980056p+3, -0x1.792a9039e2806p+3, -0x1.9aef121f3cfa6p+2, -0x1.1662f24952a5bp+1,
     -0x1.823dd9b35e8b8p+3, -0x1.4f2bc4fee397dp+2, -0x1.3325b08f86d48p+3, -0x1.2c44035844716p+2, -0x1.09e77e3d964a7p+3,
     -0x1.0d1a3eca7dc24p+1, 0x1.6ce4228586147p+2, -0x1.ac641c0afb63fp+3, -0x1.1ca965855cc79p+2, -0x1.ec913fe864a04p+2,
     -0x1.a4fff3d863672p-1},
    {-0x1.55b57cb624f0ep+2, -0x1.5254bfda89ec4p+3, -0x1.158fbd0725286p+3, -0x1.26c97040a7e5cp+2, -0x1.04829da2b62bfp+0,
     -0x1.1bdf49edd86acp+3, -0x1.d1154e3b71e46p+1, -0x1.c5ad5a68549dep+2, -0x1.96bd016bd12f7p+1, -0x1.86c4b2cd593aap+2,
     -0x1.e87fff9a75a5p-1, 0x1.8bff51956b387p+2, -0x1.385775108decap+3, -0x1.7c76c3c2453a6p+1, -0x1.68153ea09355bp+2,
     0x1.6b31ca7763ae6p-3},
    {-0x1.54d3dccd408dfp+0, -0x1.0fee4f93dd78dp+2, -0x1.a3dadef3f13dbp+1, -0x1.b95bed38363cfp-1, 0x1.a17a9842aca9p+0,
     -0x1.b1598eb4e1bfcp+1, -0x1.bdfe230e5b52ap-3, -0x1.323dc3ca4fd64p+1, 0x1.7ab0f2f03e4d5p-4, -0x1.ce803971e5cfdp+0,
     0x1.ad7a2f6315c7ap+0, 0x1.dc5b16bb540ap+2, -0x1.ec73cb90f65ap+1, 0x1.dee9c2c593b96p-3, -0x1.82dff8bea8708p+0,
     0x1.437d6f2160eb4p+1},
    {-0x1.be22a4349fafp-1, -0x1.ce5242f03e831p+1, -0x1.5aa4c10644b86p+1, -0x1.b3d7d4e1de252p-2, 0x1.f5d8bd02389aep+0,
     -0x1.674605e8e0263p+1, 0x1.81554d87c823p-3, -0x1.dfde3a18a3636p+0, 0x1.f0137bdfa3c42p-2, -0x1.524c9f7cfa039p+0,
     0x1.00b32200c26cdp+1, 0x1.e741f92da887bp+2, -0x1.9e786369ab23ep+1, 0x1.3d429ebb10c8ap-1, -0x1.0ab75f881a894p+0,
     0x1.699b707f57406p+1},
    {0x1.655254dddaa7ep+1, 0x1.182e789e542eap+0, 0x1.a1aab74f25a5cp+0, 0x1.8b12aa3a93186p+1, 0x1.2ff48d795a9b8p+2,
     0x1.925fd9ff414dp+0, 0x1.c01e4f315802p+1, 0x1.12cb2a615c3e5p+1, 0x1.da286e31b353ep+1, 0x1.3fde6586f7378p+1,
     0x1.320d40361b321p+2, 0x1.25b98c40e361dp+3, 0x1.50596b4e7769fp+0, 0x1.e621bbc0c08dep+1, 0x1.570e11c2ceff2p+1,
     0x1.58a3711ab921fp+2},
    {0x1.a432167b3c048p+1, 0x1.b027d3e00812ap+0, 0x1.18686ca948396p+1, 0x1.c7e77dd7d5f9dp+1, 0x1.4930a403b20bap+2,
     0x1.113d6e32383b5p+1, 0x1.fa30314c65d79p+1, 0x1.565e335f6185ap+1, 0x1.097568aaf2c46p+2, 0x1.80d5cc3092ed2p+1,
     0x1.4b3190313dee9p+2, 0x1.2d5ec0f3230d7p+3, 0x1.e4a7fb6e14057p+0, 0x1.0f262b0d3f95fp+2, 0x1.96b7dbce17f4cp+1,
     0x1.70212111cbdf2p+2},
    {0x1.8df9856e6bc4ap+2, 0x1.4726474e0bb9cp+2, 0x1.5d0a2d5f53dc2p+2, 0x1.9ac45d4670f05p+2, 0x1.e570e2e114cfap+2,
     0x1.5a94a71665a04p+2, 0x1.acfa079534c38p+2, 0x1.728085c4be3ebp+2, 0x1.b603c176f101bp+2, 0x1.816c308519262p+2,
     0x1.e6f44c30afd99p+2, 0x1.5fadf415be82ep+3, 0x1.5008778641841p+2, 0x1.ba313acd2efd4p+2, 0x1.892d48adbee3fp+2,
     0x1.018b4c910e24fp+3},
    {0x1.60f6f0ebb7eb9p+3, 0x1.4d2b429a33678p+3, 0x1.532b1fc093668p+3, 0x1.64a8801f92bfp+3, 0x1.7aee0aae80e5p+3,
     0x1.527d3a5f44fcfp+3, 0x1.69fa4dcee0b0cp+3, 0x1.592770de8663cp+3, 0x1.6ca51507e7d7cp+3, 0x1.5d601812788abp+3,
     0x1.7b64c46b1fddap+3, 0x1.c29251c262363p+3, 0x1.4f9740cec627ep+3, 0x1.6de237fe6be24p+3, 0x1.5f96ae197036ap+3,
     0x1.841aaa613b2bep+3},
};

}  // namespace g729
