#!/usr/bin/env bash
# Signs Windows programs in place (Authenticode, SHA-256) with osslsigncode:
#   scripts/sign-windows.sh FILE...
#   QNF_SIGN_PKCS12         the PKCS#12 file with the code-signing certificate, its chain and key
#   QNF_SIGN_PASSWORD       its password; osslsigncode reads it from a file only this user can
#                           read, never from its command line, where ps shows it to everyone
#   QNF_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping server, used only when given, so that the
#                           signatures stay valid after the certificate expires
#   QNF_SIGN_VERIFY_CA      when given, each signature is verified against this CA file at once
# scripts/windows.sh calls it for the programs, the uninstaller and the installer.
set -euo pipefail
[ -n "${QNF_SIGN_PKCS12:-}" ] || { echo "sign-windows.sh: QNF_SIGN_PKCS12 is not set" >&2; exit 2; }
[ -r "$QNF_SIGN_PKCS12" ] || { echo "sign-windows.sh: cannot read $QNF_SIGN_PKCS12" >&2; exit 2; }

private=$(umask 077 && mktemp -d)
trap 'rm -rf "$private"' EXIT
printf '%s' "${QNF_SIGN_PASSWORD:-}" >"$private/password"

options=(-pkcs12 "$QNF_SIGN_PKCS12" -readpass "$private/password" -h sha256
  -n "Quenlor WiFi Update")
[ -z "${QNF_SIGN_TIMESTAMP_URL:-}" ] || options+=(-ts "$QNF_SIGN_TIMESTAMP_URL")

for file in "$@"; do
  # osslsigncode writes a new file; the signed one takes the place of the original.
  osslsigncode sign "${options[@]}" -in "$file" -out "$private/signed" >/dev/null ||
    { echo "sign-windows.sh: signing $file failed" >&2; exit 1; }
  mv "$private/signed" "$file"
  if [ -n "${QNF_SIGN_VERIFY_CA:-}" ]; then
    osslsigncode verify -CAfile "$QNF_SIGN_VERIFY_CA" -in "$file" >"$private/verify" 2>&1 || {
      cat "$private/verify" >&2
      echo "sign-windows.sh: the signature of $file does not verify" >&2
      exit 1
    }
  fi
  echo "signed: $(basename "$file")"
done
