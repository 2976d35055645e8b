// SPDX-License-Identifier: Apache-2.0
// The request that the Upgrade tab sends for one device.
import { describe, expect, it, vi } from 'vitest';

import { sendUpgrade, upgradeForm } from '../../../src/features/upgrade/upgradeRequest';

describe('upgrade request', () => {
  it('posts the file, then username and password, with ip and keepSettings in the query', async () => {
    const fetchMock = vi.fn(async () => new Response('{"code":200}'));
    vi.stubGlobal('fetch', fetchMock);
    const file = new File(['firmware bytes'], 'kr5 "v2".bin');
    const form = upgradeForm(file, { username: 'admin', password: '' });

    await sendUpgrade('192.168.1.20', false, form);

    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/api/v1/upgrade?ip=192.168.1.20&keepSettings=false');
    expect(init.method).toBe('POST');
    const body = init.body as FormData;
    expect([...body.keys()]).toEqual(['file', 'username', 'password']);
    const sentFile = body.get('file') as File;
    expect(sentFile.name).toBe('kr5 "v2".bin');
    expect(await sentFile.text()).toBe('firmware bytes');
    expect(body.get('username')).toBe('admin');
    expect(body.get('password')).toBe('');
  });
});
