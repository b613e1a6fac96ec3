// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { mountComponent, removeMounted } from '../../test/mount';

afterEach(() => {
  removeMounted();
  localStorage.clear();
});

function later<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe('the current character', () => {
  it('keeps the chosen id per region, falls back to the first, and reloads when the region changes', async () => {
    localStorage.setItem('dvn.character.en', '2');
    localStorage.setItem('dvn.character.vc', 'not a number');
    let api: { current: { value: { id: number } | null }; pick: (id: number) => void } | null = null;
    const w = await mountComponent(
      async () => {
        const { defineComponent, h } = await import('vue');
        const { useCurrentCharacter } = await import('../../composables/useCurrentCharacter');
        const Picker = (await import('../../components/CharacterPicker.vue')).default;
        return {
          default: defineComponent(() => {
            const cur = useCurrentCharacter();
            api = cur as never;
            void cur.load();
            return () => h(Picker, { characters: cur.characters.value, modelValue: cur.id.value, 'onUpdate:modelValue': cur.pick });
          }),
        };
      },
      {},
      {
        answers: {
          api_request: (a) =>
            a.region === 'en'
              ? { characters: [{ id: 1, first_name: 'Ana', last_name: 'Kos' }, { id: 2, first_name: 'Ben', last_name: 'Hadžić' }] }
              : { characters: [{ id: 9, first_name: 'Vera', last_name: 'Lind' }] },
        },
      },
    );
    await w.flush();
    expect(api!.current.value?.id).toBe(2);
    const tabs = () => [...w.root.querySelectorAll('[role="tab"]')].map((t) => `${t.textContent!.trim()}:${t.getAttribute('aria-selected')}`);
    expect(tabs()).toStrictEqual(['AKAna Kos:false', 'BHBen Hadžić:true']);
    (w.root.querySelector('[data-character="1"]') as HTMLButtonElement).click();
    await w.flush();
    expect(localStorage.getItem('dvn.character.en')).toBe('1');
    expect(api!.current.value?.id).toBe(1);

    w.store.prefs = { ...w.store.prefs, region: 'vc' };
    await w.flush();
    await w.flush();
    expect(api!.current.value?.id).toBe(9);
    // A single character: no picker.
    expect(w.root.querySelector('[data-test="character-picker"]')).toBeNull();
    w.unmount();
  });

  it('ignores storage that refuses to be written', async () => {
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = () => {
      throw new Error('quota');
    };
    try {
      const { writeLocal } = await import('../../stores/cache');
      expect(() => writeLocal('dvn.character.en', '3')).not.toThrow();
    } finally {
      Storage.prototype.setItem = setItem;
    }
  });
});

describe('the chat logs', () => {
  it('says so when there are no days, with the day list disabled', async () => {
    const w = await mountComponent(() => import('./YouCharChatLogs.vue'), { region: 'en', characterId: 5 }, {
      answers: { api_request: () => ({ dates: [] }) },
    });
    await w.flush();
    expect(w.root.textContent).toContain('No chat in the last 30 days.');
    expect((w.root.querySelector('[data-test="chat-day"]') as HTMLSelectElement).disabled).toBe(true);
    w.unmount();
  });

  it("drops a late answer for a day that is no longer chosen and filters the chosen day's lines", async () => {
    const slowOld = later<unknown>();
    const w = await mountComponent(() => import('./YouCharChatLogs.vue'), { region: 'en', characterId: 5 }, {
      answers: {
        api_request: (a) => {
          if (a.path === '/api/chat-logs/5/dates') return { dates: [{ log_date: '2026-03-01', count: 1 }, { log_date: '2026-03-02T00:00:00Z', count: 2 }] };
          const q = a.query as Record<string, string>;
          if (q.date === '2026-03-02') return slowOld.promise;
          return { lines: [{ time: '10:00', speaker: 'Mila', message: 'Hello there' }, { time: '10:01', speaker: '', message: 'Bye' }] };
        },
      },
    });
    await w.flush();
    const day = w.root.querySelector('[data-test="chat-day"]') as HTMLSelectElement;
    expect(day.value).toBe('2026-03-02');
    day.value = '2026-03-01';
    day.dispatchEvent(new Event('change'));
    await w.flush();
    slowOld.resolve({ lines: [{ time: '09:00', speaker: 'Old', message: 'from the other day' }] });
    await w.flush();
    const lines = () => [...w.root.querySelectorAll('[data-test="chat-line"]')].map((l) =>
        [...l.querySelectorAll('span')].map((x) => x.textContent!.trim()).filter(Boolean).join(' '),
      );
    expect(lines()).toStrictEqual(['10:00 Mila Hello there', '10:01 Someone nearby Bye']);
    const search = w.root.querySelector('[data-test="chat-search"]') as HTMLInputElement;
    search.value = 'MILA';
    search.dispatchEvent(new Event('input'));
    await w.flush();
    expect(lines()).toStrictEqual(['10:00 Mila Hello there']);
    const asked = w.ipc.calls.filter((c) => c.args.path === '/api/chat-logs/5').map((c) => c.args.query);
    expect(asked).toStrictEqual([{ date: '2026-03-02' }, { date: '2026-03-01' }]);
    w.unmount();
  });
});
