#!/usr/bin/env escript
%% gen.escript MODULE VALUES OUT: encodes each {Name, Type, Value} of VALUES with
%% the module compiled for PER ALIGNED and for PER UNALIGNED and prints
%% "Name AlignedHex UnalignedHex" lines into OUT.
main([Mod, Vals, Out]) ->
    {ok, Vs} = file:consult(Vals),
    Hex = fun(Backend) ->
        Dir = "/tmp/pergen_" ++ Backend,
        ok = filelib:ensure_path(Dir),
        {ok, _} = file:copy(Mod ++ ".asn", filename:join(Dir, Mod ++ ".asn")),
        ok = asn1ct:compile(filename:join(Dir, Mod), [list_to_atom(Backend), {outdir, Dir}]),
        code:add_patha(Dir),
        M = list_to_atom(Mod),
        code:purge(M), code:delete(M),
        {module, M} = code:load_abs(filename:join(Dir, Mod)),
        R = [begin
                 case catch M:encode(T, V) of
                     {ok, B} ->
                         case M:decode(T, B) of
                             {ok, V} -> ok;
                             Other -> io:format(standard_error, "~s ~s: decodes to ~p~n", [Backend, N, Other])
                         end,
                         binary:encode_hex(B);
                     Err ->
                         io:format(standard_error, "~s ~s: ~p~n", [Backend, N, Err]),
                         <<"error">>
                 end
             end || {N, T, V} <- Vs],
        code:purge(M), code:delete(M),
        R
    end,
    A = Hex("per"), U = Hex("uper"),
    Lines = [io_lib:format("~s ~s ~s~n", [N, empty(HA), empty(HU)]) || {{N, _, _}, HA, HU} <- lists:zip3(Vs, A, U)],
    ok = file:write_file(Out, Lines).
empty(<<>>) -> "-";
empty(H) -> H.
