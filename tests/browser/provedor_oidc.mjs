// A real OpenID provider (oidc-provider) on a loopback port for the single sign-on tests: one
// client, whose ID tokens are signed with `alg`, and users whose e-mails are verified (the
// login typed at the provider's own page is the user's e-mail). Its login and consent pages
// are the package's development interactions.
import { generateKeyPairSync, randomBytes } from "node:crypto";
import Provider from "oidc-provider";

export async function iniciarProvedorOIDC({ porta, redirectUri, clientId, clientSecret, alg = "RS256" }) {
  const issuer = `http://127.0.0.1:${porta}`;
  const rsa = generateKeyPairSync("rsa", { modulusLength: 2048 }).privateKey.export({ format: "jwk" });
  const ec = generateKeyPairSync("ec", { namedCurve: "P-256" }).privateKey.export({ format: "jwk" });
  const provedor = new Provider(issuer, {
    clients: [
      {
        client_id: clientId,
        client_secret: clientSecret,
        redirect_uris: [redirectUri],
        response_types: ["code"],
        grant_types: ["authorization_code"],
        token_endpoint_auth_method: "client_secret_basic",
        id_token_signed_response_alg: alg,
      },
    ],
    jwks: { keys: [{ ...rsa, kid: "rsa-1", use: "sig" }, { ...ec, kid: "ec-1", use: "sig" }] },
    cookies: { keys: [randomBytes(32).toString("hex")] },
    claims: { openid: ["sub"], email: ["email", "email_verified"], profile: ["name"] },
    findAccount: async (_ctx, id) => ({
      accountId: id,
      claims: async () => ({ sub: id, email: id, email_verified: true, name: `Pessoa ${id}` }),
    }),
    features: { devInteractions: { enabled: true } },
    pkce: { required: () => true },
  });
  const servidor = await new Promise((resolve) => {
    const s = provedor.listen(porta, "127.0.0.1", () => resolve(s));
  });
  return { issuer, close: () => new Promise((resolve) => servidor.close(resolve)) };
}
