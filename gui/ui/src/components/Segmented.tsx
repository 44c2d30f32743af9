// A segmented control: one bordered group of buttons, the chosen one marked.

export interface Segment<V> {
  value: V;
  label: string;
  title?: string;
}

export function Segmented<V extends string | number>(props: {
  segments: Segment<V>[];
  value: V | null;
  onChange: (v: V) => void;
  disabled?: boolean;
  className?: string;
}) {
  return (
    <div className={'seg' + (props.className ? ' ' + props.className : '')} role="group">
      {props.segments.map((s) => (
        <button
          key={String(s.value)}
          type="button"
          className={s.value === props.value ? 'seg-on' : undefined}
          title={s.title}
          disabled={props.disabled}
          onClick={() => props.onChange(s.value)}
        >
          {s.label}
        </button>
      ))}
    </div>
  );
}
