// Hands the device credentials to the backend, which keeps them in memory only. The reply does
// not matter: a backend that missed them keeps the ones it had until the next start or save.
import { post } from './request';

export async function sendCredentials(username: string, password: string): Promise<void> {
  await post('/api/v1/setAuthInfo', { username, password }).catch(() => undefined);
}
