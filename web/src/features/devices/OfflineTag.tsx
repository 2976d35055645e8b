// SPDX-License-Identifier: Apache-2.0
// The "Offline" tag after a row's address while its machine did not answer its last refresh.
import { Tag } from 'antd';
import { memo } from 'react';

import { useIsOffline } from '../../app/offlineSet';

export const OfflineTag = memo(function OfflineTag({ ip }: { ip: string }) {
  return useIsOffline(ip) ? <Tag className="offline-tag">Offline</Tag> : null;
});
