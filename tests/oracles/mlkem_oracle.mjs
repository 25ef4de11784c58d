// ML-KEM oracle for the unit tests: runs an independent implementation on
// requests read from standard input, one per line, and prints one answer
// line per request (hex fields separated by spaces):
//   keygen <512|768|1024> <d||z>     -> <ek> <dk>
//   encaps <512|768|1024> <ek> <m>   -> <ciphertext> <secret>
//   decaps <512|768|1024> <dk> <c>   -> <secret>
import { readFileSync } from 'node:fs';
import { ml_kem512, ml_kem768, ml_kem1024 } from '@noble/post-quantum/ml-kem.js';

const kems = { 512: ml_kem512, 768: ml_kem768, 1024: ml_kem1024 };
const hex = (u8) => Buffer.from(u8).toString('hex');
const bytes = (h) => new Uint8Array(Buffer.from(h, 'hex'));

const out = [];
for (const line of readFileSync(0, 'utf8').split('\n')) {
  const f = line.trim().split(/\s+/);
  if (f.length < 2) continue;
  const kem = kems[f[1]];
  if (!kem) throw new Error(`unknown parameter set ${f[1]}`);
  if (f[0] === 'keygen') {
    const { publicKey, secretKey } = kem.keygen(bytes(f[2]));
    out.push(`${hex(publicKey)} ${hex(secretKey)}`);
  } else if (f[0] === 'encaps') {
    const { cipherText, sharedSecret } = kem.encapsulate(bytes(f[2]), bytes(f[3]));
    out.push(`${hex(cipherText)} ${hex(sharedSecret)}`);
  } else if (f[0] === 'decaps') {
    out.push(hex(kem.decapsulate(bytes(f[3]), bytes(f[2]))));
  } else {
    throw new Error(`unknown request ${f[0]}`);
  }
}
process.stdout.write(out.join('\n') + '\n');
