// The widget's copy of the server's checks on a survey request, so that a host application that
// sends bad data learns it in its console and no request leaves the browser.
//
// No libc: the module is built for wasm32 with -nostdlib. The script writes one field as UTF-8
// into the buffer from nps_entrada() and asks nps_campo_valido() about it. Lower-casing the
// e-mail address stays with the server; the module only checks it.
//
// Single-threaded, like every WebAssembly instance in a browser page.

#define EXPORT(name) __attribute__((export_name(name)))

typedef unsigned char u8;
typedef unsigned int u32;

enum { CAPACIDADE = 65536 };

static u8 entrada[CAPACIDADE];

// Field numbers in the order the server checks them; the script names them.
enum {
  PRODUTO_NOME,
  INQUILINO_CODIGO,
  INQUILINO_NOME,
  USUARIO_CODIGO,
  USUARIO_NOME,
  USUARIO_EMAIL,
  USUARIO_TELEFONE,
  NUM_CAMPOS
};

struct regra {
  u32 obrigatorio;
  u32 max_bytes;
};

static const struct regra regras[NUM_CAMPOS] = {
    [PRODUTO_NOME] = {1, 64},     [INQUILINO_CODIGO] = {1, 64}, [INQUILINO_NOME] = {1, 128},
    [USUARIO_CODIGO] = {1, 64},   [USUARIO_NOME] = {1, 128},    [USUARIO_EMAIL] = {0, 254},
    [USUARIO_TELEFONE] = {0, 64},
};

// The Unicode White_Space property.
static int espaco_unicode(u32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point at s[0..n). Returns its length in bytes, or 0 when the bytes there are
// not a well-formed sequence; a malformed byte is never white space.
static u32 decodificar(const u8* s, u32 n, u32* cp) {
  if (n == 0) return 0;
  u8 b = s[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  u32 len, c, min;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (u32 i = 1; i < len; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (s[i] & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *cp = c;
  return len;
}

// Narrows [*ini, *fim) to the text without leading and trailing White_Space.
static void aparar(const u8* s, u32* ini, u32* fim) {
  u32 cp;
  while (*ini < *fim) {
    u32 len = decodificar(s + *ini, *fim - *ini, &cp);
    if (len == 0 || !espaco_unicode(cp)) break;
    *ini += len;
  }
  while (*fim > *ini) {
    u32 k = *fim - 1;
    while (k > *ini && *fim - k < 4 && (s[k] & 0xC0) == 0x80) k--;
    u32 len = decodificar(s + k, *fim - k, &cp);
    if (len != *fim - k || !espaco_unicode(cp)) break;
    *fim = k;
  }
}

// The server's pattern ^[^\s@]+@[^\s@]+\.[^\s@]+$, where \s is only these five characters.
static int proibido_no_email(u8 b) {
  return b == '@' || b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r';
}

static int email_valido(const u8* s, u32 n) {
  u32 arroba = n;
  for (u32 i = 0; i < n; i++) {
    if (s[i] == '@' && arroba == n) {
      arroba = i;
    } else if (proibido_no_email(s[i])) {
      return 0;
    }
  }
  if (arroba == 0 || arroba == n) return 0;
  // After the at sign there must be a full stop that is neither its first nor its last byte.
  for (u32 i = arroba + 2; i + 1 < n; i++) {
    if (s[i] == '.') return 1;
  }
  return 0;
}

EXPORT("nps_entrada") u8* nps_entrada(void) { return entrada; }

EXPORT("nps_entrada_capacidade") u32 nps_entrada_capacidade(void) { return CAPACIDADE; }

// 1 when the `tamanho` bytes in the buffer, trimmed, are an acceptable value for field `campo`;
// 0 otherwise, also for an unknown field or a size beyond the buffer.
EXPORT("nps_campo_valido") u32 nps_campo_valido(u32 campo, u32 tamanho) {
  if (campo >= NUM_CAMPOS || tamanho > CAPACIDADE) return 0;
  u32 ini = 0, fim = tamanho;
  aparar(entrada, &ini, &fim);
  u32 n = fim - ini;
  const struct regra r = regras[campo];
  if (n == 0) return !r.obrigatorio;
  if (n > r.max_bytes) return 0;
  // The server refuses a NUL byte: its database cannot store one.
  for (u32 i = ini; i < fim; i++) {
    if (entrada[i] == 0) return 0;
  }
  if (campo == USUARIO_EMAIL) return (u32)email_valido(entrada + ini, n);
  return 1;
}

// 1 when `nota` is a score the server takes for a product on the 0-10 scale (`zero_a_dez` 1)
// or on the 1-10 scale (0): 0 to 10 or 1 to 10.
EXPORT("nps_nota_valida") u32 nps_nota_valida(int nota, u32 zero_a_dez) {
  return nota >= (zero_a_dez ? 0 : 1) && nota <= 10;
}
