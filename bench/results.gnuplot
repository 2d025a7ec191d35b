# Bar chart of the benchmark's median times: today's launcher and, beside its
# starts, the baseline's from the same run. Call with
#   gnuplot -e "datafile='results.dat'; outfile='results.png'" results.gnuplot
set terminal pngcairo size 900,860 font "DejaVu Sans,11"
set output outfile
set datafile missing "-"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set ylabel "seconds"
set yrange [0:*]
set grid ytics
set xtics rotate by -20
set key tmargin horizontal
# With a gap of one bar, each cluster's two bars stand a sixth of a step
# either side of its label, where their figures are written.
set multiplot layout 2,1 title "Start times under Wine (median seconds, lower is better)"
set title "98 DLLs (large files)"
plot datafile index 0 using 2:xtic(1) title "today" linecolor rgb "#5a5a78", \
     '' index 0 using 3 title "baseline" linecolor rgb "#b0b0c8", \
     '' index 0 using ($0 - 1.0 / 6):2:(sprintf("%.2f", $2)) with labels font ",9" offset 0,0.7 notitle, \
     '' index 0 using ($0 + 1.0 / 6):3:(sprintf("%.2f", $3)) with labels font ",9" offset 0,0.7 notitle
set title "a tree of small files (Python and Node.js modules)"
plot datafile index 1 using 2:xtic(1) title "today" linecolor rgb "#5a7858", \
     '' index 1 using 3 title "baseline" linecolor rgb "#b0c8ae", \
     '' index 1 using ($0 - 1.0 / 6):2:(sprintf("%.2f", $2)) with labels font ",9" offset 0,0.7 notitle, \
     '' index 1 using ($0 + 1.0 / 6):3:(sprintf("%.2f", $3)) with labels font ",9" offset 0,0.7 notitle
unset multiplot
