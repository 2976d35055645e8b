// The Status cell: the word of the address's action status, with a small spinner once a request
// has been in flight for a second (quick answers never flash a spinner).
import { Spin } from 'antd';

import type { ActionStatus } from '../../app/pageState';

const kSpinnerDelayMs = 1000;

const kWords: Record<ActionStatus, string> = { 2: 'Applying', 1: 'OK', [-1]: 'Failed' };

export function StatusCell({ status }: { status: ActionStatus | undefined }) {
  return (
    <span className="status-cell">
      {status === 2 && <Spin size="small" delay={kSpinnerDelayMs} />}
      {` ${status === undefined ? '' : kWords[status]} `}
    </span>
  );
}
