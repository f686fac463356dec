#!/usr/bin/env escript
%% frag.escript OUT: encodes large values of PerFrag (items of 16K blocks and
%% beyond) with PER ALIGNED and UNALIGNED and prints for each
%% "Type Count Rules OctetCount CRC32 FirstOctetsHex".
%% Values: octet i = (7i + 3) mod 256; bit i = 1 when i mod 3 = 0;
%% character i = "a" + i mod 26; BMP character i = 0x400 + i mod 512;
%% element i = (i mod 2 = 0).
main([Out]) ->
    Sizes = [16383, 16384, 16385, 32768, 49152, 65535, 65536, 65537, 66536, 81920, 100000, 147456],
    Val = fun('Os', N) -> << <<((7*I+3) rem 256)>> || I <- lists:seq(0, N-1) >>;
             ('OsMin', N) -> << <<((7*I+3) rem 256)>> || I <- lists:seq(0, N-1) >>;
             ('OsBig', N) -> << <<((7*I+3) rem 256)>> || I <- lists:seq(0, N-1) >>;
             ('Bs', N) -> << <<(case I rem 3 of 0 -> 1; _ -> 0 end):1>> || I <- lists:seq(0, N-1) >>;
             ('Ia5', N) -> [$a + I rem 26 || I <- lists:seq(0, N-1)];
             ('Bmp', N) -> [{0, 0, (16#400 + I rem 512) bsr 8, (16#400 + I rem 512) band 255} || I <- lists:seq(0, N-1)];
             ('SeqOfB', N) -> [I rem 2 =:= 0 || I <- lists:seq(0, N-1)]
          end,
    Types = ['Os', 'Bs', 'Ia5', 'Bmp', 'SeqOfB', 'OsMin', 'OsBig'],
    Lines = lists:flatmap(fun(Backend) ->
        Dir = "/tmp/pergen_" ++ Backend,
        ok = filelib:ensure_path(Dir),
        {ok, _} = file:copy("PerFrag.asn", filename:join(Dir, "PerFrag.asn")),
        ok = asn1ct:compile(filename:join(Dir, "PerFrag"), [list_to_atom(Backend), {outdir, Dir}]),
        code:purge('PerFrag'), code:delete('PerFrag'),
        {module, _} = code:load_abs(filename:join(Dir, "PerFrag")),
        R = [begin
                 V = Val(T, N),
                 {ok, B} = 'PerFrag':encode(T, V),
                 {ok, _} = 'PerFrag':decode(T, B),
                 io_lib:format("~s ~b ~s ~b ~8.16.0B ~s~n",
                               [T, N, Backend, byte_size(B), erlang:crc32(B), binary:encode_hex(binary:part(B, 0, 8))])
             end || T <- Types, N <- Sizes, not (T =:= 'OsBig' andalso N > 70000)],
        code:purge('PerFrag'), code:delete('PerFrag'),
        R
    end, ["per", "uper"]),
    ok = file:write_file(Out, Lines).
