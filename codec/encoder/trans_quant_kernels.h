// The plain routines of the encoder's transform-and-quantisation kernel table and their constant
// tables. Coefficients are held column by column: element 4u + v of a 4x4 block (8u + v of an
// 8x8 block) is the coefficient of horizontal frequency u and vertical frequency v.
#pragma once

#include <cstdint>

namespace ns_avc {

int hadamard_quant_dc_4x4_c(int16_t dc[16], uint16_t mf, uint16_t bias);
int hadamard_quant_dc_2x2_c(int16_t dc[4], uint16_t mf, uint16_t bias);
void dct_4x4_c(int16_t out[16], const uint8_t* pix1, int stride1, const uint8_t* pix2,
               int stride2);
void dct_4x4_quad_c(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2,
                    int stride2);
void dct_8x8_c(int16_t out[64], const uint8_t* pix1, int stride1, const uint8_t* pix2,
               int stride2);
int quant_4x4_c(int16_t coef[16], const uint16_t mf[16], const uint16_t bias[16]);
int quant_4x4_quad_c(int16_t coef[64], int nz[4], const uint16_t mf[16], const uint16_t bias[16]);
int quant_8x8_c(int16_t coef[64], const uint16_t mf[64], const uint16_t bias[64]);
void zigzag_4x4_c(int16_t dst[16], const int16_t src[16]);
void zigzag_8x8_c(int16_t dst[64], const int16_t src[64], const uint8_t order[64]);
void zigzag_8x8_cavlc_c(int16_t dst[64], const int16_t src[64], int32_t nz[4],
                        const uint8_t order[64]);
uint8_t run_level_4_c(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[4]);
uint8_t run_level_16_c(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[16]);
uint8_t run_level_15_c(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[15]);
uint8_t run_level_64_c(int16_t level[], uint8_t run[], int32_t* last, const int16_t coef[64]);
uint8_t run_score_16_c(const int16_t coef[16]);
uint8_t run_score_15_c(const int16_t coef[15]);
uint8_t run_score_from_runs_c(const uint8_t run[], uint8_t count, uint8_t zeros,
                              const uint8_t table[]);

extern const uint8_t zigzag_4x4_order[16];
extern const uint8_t zigzag_8x8_order[64];
extern const uint8_t zigzag_8x8_cavlc_order[64];
extern const uint8_t run_score_table_4x4[16];
extern const uint8_t run_score_table_8x8[64];

}  // namespace ns_avc
