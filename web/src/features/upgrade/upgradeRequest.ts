// SPDX-License-Identifier: Apache-2.0
// The firmware upgrade request of one device: the query names the device and whether it keeps
// its settings; the multipart body carries the file, then the device credentials.
import type { Settings } from '../../app/setting';
import { post } from '../../lib/request';

// Built once and sent to every device of the action.
export function upgradeForm(file: File, { username, password }: Pick<Settings, 'username' | 'password'>): FormData {
  const form = new FormData();
  form.append('file', file, file.name);
  form.append('username', username);
  form.append('password', password);
  return form;
}

export function sendUpgrade(ip: string, keepSettings: boolean, form: FormData): Promise<unknown> {
  return post('/api/v1/upgrade', form, { ip, keepSettings });
}
