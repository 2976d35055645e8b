// SPDX-License-Identifier: Apache-2.0
// Hands the device credentials to the backend, which keeps them in memory only. The reply does
// not matter: a backend that missed them keeps the ones it had until the next start or save.
import { post } from './request';

export interface CredentialPair {
  username: string;
  password: string;
}

// The further pairs the backend's kr5 logins try after today's pair, in order.
export const kMaxCredentialList = 8;

export async function sendCredentials(username: string, password: string): Promise<void> {
  await post('/api/v1/setAuthInfo', { username, password }).catch(() => undefined);
}

export async function sendCredentialList(list: readonly CredentialPair[]): Promise<void> {
  const pairs = list.slice(0, kMaxCredentialList).map(({ username, password }) => ({ username, password }));
  await post('/api/v1/setAuthList', { list: pairs }).catch(() => undefined);
}
