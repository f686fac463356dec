/* A converter over asn1c's generated code for one PDU (compiled with
 * -DPDU=TypeName): reads a file as DER/BER ("ber") or XER ("xer") and writes
 * it to stdout as DER ("der"), BASIC-XER ("xer") or CANONICAL-XER ("cxer").
 *   peer ber|xer der|xer|cxer FILE
 * Used by bench-gen.sh. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <asn_application.h>
#include <der_encoder.h>
#include <xer_decoder.h>
#include <xer_encoder.h>

#define DEF_(x) asn_DEF_##x
#define DEF(x) DEF_(x)
extern asn_TYPE_descriptor_t DEF(PDU);

static int out(const void *buf, size_t size, void *key) {
    (void)key;
    return fwrite(buf, 1, size, stdout) == size ? 0 : -1;
}

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    FILE *f = fopen(argv[3], "rb");
    if (!f) return 2;
    static unsigned char buf[1 << 20];
    size_t len = fread(buf, 1, sizeof buf, f);
    fclose(f);
    asn_TYPE_descriptor_t *td = &DEF(PDU);
    void *p = 0;
    asn_dec_rval_t rv = strcmp(argv[1], "xer") == 0 ? xer_decode(0, td, &p, buf, len) : ber_decode(0, td, &p, buf, len);
    if (rv.code != RC_OK || rv.consumed != len) {
        fprintf(stderr, "%s: cannot read %s as %s (%zu of %zu octets)\n", argv[3], td->name, argv[1], rv.consumed, len);
        return 1;
    }
    asn_enc_rval_t er;
    if (strcmp(argv[2], "der") == 0) er = der_encode(td, p, out, 0);
    else er = xer_encode(td, p, strcmp(argv[2], "cxer") == 0 ? XER_F_CANONICAL : XER_F_BASIC, out, 0);
    ASN_STRUCT_FREE(*td, p);
    return er.encoded < 0 ? 1 : 0;
}
