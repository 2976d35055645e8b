// SPDX-License-Identifier: Apache-2.0
// A row's Name as a link that opens the machine's drawer.
import { memo } from 'react';

import { openMachine } from '../../app/machineDrawerState';

export const NameLink = memo(function NameLink({ ip, name }: { ip: string; name: string }) {
  return (
    <a
      role="button"
      tabIndex={0}
      className="name-link"
      onClick={() => openMachine(ip)}
      onKeyDown={(event) => {
        if (event.key === 'Enter') openMachine(ip);
      }}
    >
      {name.trim() === '' ? 'Details' : name}
    </a>
  );
});
