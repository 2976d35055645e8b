// SPDX-License-Identifier: Apache-2.0
// What the page does once its screen is drawn: the version in the title, the stored device
// credentials and further credential pairs to the backend, and the stored settings into the
// shared settings.
import { resumeRollouts } from '../features/rollout/rolloutSession';
import { sendCredentialList, sendCredentials } from '../lib/credentials';
import { get, isSuccess } from '../lib/request';
import { loadToolData, type ToolData } from '../lib/toolData';
import { kDefaultSettings, useSetting } from './setting';

export const kTitle = 'Kestrium Tool ';

// Shows the program's version beside the title once the backend tells it; without an answer the
// title stays as it is, and the operator is not bothered.
export async function showVersionInTitle(): Promise<void> {
  document.title = kTitle;
  try {
    const reply = await get('/api/v1/version');
    if (isSuccess<{ version?: unknown }>(reply) && typeof reply.data?.version === 'string') {
      document.title = kTitle + reply.data.version;
    }
  } catch {
    // A missing version is not worth a message.
  }
}

// The stored settings count only as a whole: a non-empty username and password and non-zero
// thresholds; otherwise the defaults stay.
export function restoreSettings(data: ToolData): void {
  const { username, password, hashRateLower, temperatureLower, temperatureUpper } = data;
  if (username && password && hashRateLower && temperatureLower && temperatureUpper) {
    useSetting.getState().saveSetting({ username, password, hashRateLower, temperatureLower, temperatureUpper });
  }
}

// The backend starts with its default credentials and no further pairs; it gets the stored ones,
// a member that is present sent as stored, even empty. A rollout the program runs is watched
// again.
export async function startPage(): Promise<void> {
  const credentials = loadToolData().then(async (data) => {
    restoreSettings(data);
    await Promise.all([
      sendCredentials(data.username ?? kDefaultSettings.username, data.password ?? kDefaultSettings.password),
      sendCredentialList(data.authList ?? []),
    ]);
  });
  await Promise.all([showVersionInTitle(), credentials, resumeRollouts()]);
}
