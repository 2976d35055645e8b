// SPDX-License-Identifier: Apache-2.0
// A machine's address that opens the machine's own web page through the backend. It has no
// href, so the window itself never navigates to a machine.
import { memo } from 'react';

import { openAddress } from './openAddress';

export const AddressLink = memo(function AddressLink({ ip }: { ip: string }) {
  return (
    <a
      role="link"
      tabIndex={0}
      onClick={() => openAddress(ip)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') openAddress(ip);
      }}
    >
      {ip}
    </a>
  );
});
